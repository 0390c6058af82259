#pragma once
// The SDK, one include for a game: the entry point (cloud::start, cloud::Sdk,
// cloud::SdkSetup), the connection CloudGame with its sends and codes, the web API's
// CloudSystem and CloudItem, and CloudScene. Link the CMake target `sdk`.

#include "sdk/core/call_completion.h"
#include "sdk/core/cloud_codes.h"
#include "sdk/core/cloud_event_args.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/invalid_operation.h"
#include "sdk/entry_point.h"
#include "sdk/messaging/connection_sends.h"
#include "sdk/scene/cloud_scene.h"
#include "sdk/sdk_setup.h"
#include "sdk/webapi/api_error.h"
#include "sdk/webapi/cloud_item.h"
#include "sdk/webapi/cloud_system.h"
