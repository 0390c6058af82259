#pragma once
// The process-wide table of web API endpoints: the two bases the locator gives, the
// locator's own URL, and the 53 endpoint URLs built from the bases. The table is one
// immutable value replaced as a whole, so a reader always sees one consistent table,
// never a half-rebuilt one.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace cloud {

struct EndpointTable {
    std::string APIPROTOCOL;  // the locator's apihostname + "/gameservice/"
    std::string APISYSTEM;    // the locator's apihostname + "/vantdevelopers/"
    std::string URLGETVANT;   // the locator: scheme, domain, "/vantdevelopers/001-getvant3"

    // Filled by UrlInit: APIPROTOCOL + path (URLGETDEFAULTCHANNEL: APISYSTEM + path).
    std::string URLSTATECHANGELOG;
    std::string URLSETUSERPASSWORD;
    std::string URLCREATEANDENTERSCENE;
    std::string URLGETDEFAULTCHANNEL;
    std::string URLAUTOMATCHSCENE;
    std::string URLLEAVESCENE;
    std::string URLSETPLAYERSTATUS;
    std::string URLFINDPLAYERLIST;
    std::string URLEMUNSCENECOPIES;
    std::string URLSETSCENEPROPERTY;
    std::string URLGETCREATORINFO;
    std::string URLGETPLAYERITEMSTATUS;
    std::string URLSETPLAYERITEMSTATUS;
    std::string URLADDPLAYERITEM;
    std::string URLGETITEMDETAIL;
    std::string URLDELETEPLAYERITEM;
    std::string URLGETPLAYERITEMATTRVALUE;
    std::string URLGETPLAYERITEMNUM;
    std::string URLRESETPLAYERMALLITEMSTATUS;
    std::string URLCHANGEPLAYERMALLITEMSTATUS;
    std::string URLSETITEMCLASSATTRVALUE;
    std::string URLSENDGAMESCORE;
    std::string URLRECORDPLAYERSCORE;
    std::string URLGETPLAYERSCORE;
    std::string URLRESETLEADERBOARD;
    std::string URLRESETPLAYERSCORE;
    std::string URLGAMELEADERBOARD;
    std::string URLAUTOSIGNINREDIRECT;
    std::string URLGETPLAYERRANK;
    std::string URLNEWUSER;
    std::string URLGETNEWUSER;
    std::string URLUPGRADEUSER;
    std::string URLSETPLAYERNICKNAME;
    std::string URLGETPLAYERNICKNAME;
    std::string URLGETREGISTER;
    std::string URLSETREGISTER;
    std::string URLRANDOMGETPLAYER;
    std::string URLCREATEGUILD;
    std::string URLDELETEGUILD;
    std::string URLJOINGUILD;
    std::string URLLEAVEGUILD;
    std::string URLUPDATEGUILD;
    std::string URLGETGUILD;
    std::string URLGETGUILDMEMBER;
    std::string URLUPDATEGUILDMEMBERPRIVILEGE;
    std::string URLSETPLAYERGUILDREGISTER;
    std::string URLAPPLYJOINGUILD;
    std::string URLLISTAPPLYJOINGUILD;
    std::string URLIMPAPPLYJOINGUILD;
    std::string URLSENDMAIL;
    std::string URLLISTMAIL;
    std::string URLDELETEMAIL;
    std::string URLSETMAILTAG;
};

// One endpoint field of the table, for building and checking it.
struct EndpointField {
    std::string EndpointTable::*field;
    std::string_view name;  // the field's name, e.g. "URLGETPLAYERNICKNAME"
    std::string_view path;  // e.g. "102-getplayernickname"
    bool developerService;  // built from APISYSTEM instead of APIPROTOCOL
};

inline constexpr std::size_t kEndpointFieldCount = 53;

// The endpoint fields in their documented order.
std::span<const EndpointField, kEndpointFieldCount> endpointFields();

// The locator URL the table holds at process start: plain HTTP on a host that never
// resolves; FindVant replaces it before any request is sent.
inline constexpr std::string_view kDefaultLocatorUrl =
    "http://locator.invalid/vantdevelopers/001-getvant3";

}  // namespace cloud
