#include "backend/tests/cloudd_process.h"

namespace cloudd::testing {
namespace {

CloudProcessOptions builtCloudd(const std::filesystem::path& dataDir,
                                const std::optional<std::filesystem::path>& seed) {
    CloudProcessOptions options;
    options.binary = CLOUDD_BINARY;
    options.dataDir = dataDir;
    options.seed = seed;
    return options;
}

}  // namespace

CloudProcess::CloudProcess(const std::filesystem::path& dataDir,
                           const std::optional<std::filesystem::path>& seed)
    : CloudProcess(builtCloudd(dataDir, seed)) {}

}  // namespace cloudd::testing
