/*
 * Runs one web call per command and turns its outcome into a JSON line and an exit status. The
 * locator call runs on a worker thread that posts its line to the loop, while the account calls
 * start on the game thread and report from their callbacks. Both ways wait in runUntil for a
 * single result, which only the game thread touches, and exit with 0 only for code 0. Generated
 * passwords go to a file and never into the line.
 */
#include "tools/cloudctl/web_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/value/value.h"
#include "sdk/webapi/api_error.h"
#include "sdk/webapi/cloud_system.h"
#include "sdk/webapi/find_vant_target.h"
#include "sdk/webapi/webapi.h"
#include "tools/cloudctl/game_loop.h"
#include "tools/cloudctl/json_lines.h"

namespace cloudctl {

namespace {

using json = nlohmann::ordered_json;

// Runs `work` on a worker thread while the loop turns; prints its line on the game
// thread and returns 0 when its "code" is 0.
int runOnWorker(GameLoop& loop, std::function<json()> work) {
    std::optional<json> result;  // game thread
    // `loop` and `result` are captured by reference, which holds because the worker is joined
    // before this function returns. `work` must not let an exception out: leaving a thread, it
    // would end the process.
    std::jthread worker([&loop, &result, work = std::move(work)] {
        json line = work();
        loop.post([&result, line = std::move(line)] { result = line; });
    });
    loop.runUntil([&] { return result.has_value(); });
    worker.join();
    // The loop can stop before the result has arrived; then nothing is printed and the command
    // counts as failed.
    if (!result) {
        return 1;
    }
    printLine(*result);
    // A line without a code reads as -1 and so as a failure.
    return result->value("code", -1) == 0 ? 0 : 1;
}

// Where FindVant records the located server; read after the call returned.
class LocatedServer final : public cloud::FindVantTarget {
  public:
    bool vantFound() const override { return found_.load(); }
    void setLocatedServer(std::int32_t srv, std::string hostName) override {
        const std::lock_guard guard(lock_);
        srv_ = srv;
        hostName_ = std::move(hostName);
        // Set last, so that whoever sees vantFound() return true finds the number and the host
        // name already stored.
        found_.store(true);
    }
    std::int32_t srv() const {
        const std::lock_guard guard(lock_);
        return srv_;
    }
    std::string hostName() const {
        const std::lock_guard guard(lock_);
        return hostName_;
    }

  private:
    mutable std::mutex lock_;  // guards srv_ and hostName_; a leaf lock
    std::int32_t srv_ = 0;
    std::string hostName_;
    std::atomic<bool> found_{false};
};

// The generated password into `file`, readable by its owner alone; an existing file is
// replaced only when it is a regular file (never through a symbolic link).
void writePasswordFile(const std::filesystem::path& file, const std::string& password) {
    // The mode given here applies only to a file that open creates, O_TRUNC empties an existing
    // one, and O_NOFOLLOW makes open fail when the last part of the path is a symbolic link.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        throw std::runtime_error("cannot write the password file " + file.string());
    }
    const std::string text = password + "\n";
    // fchmod comes before the write, so an existing file with wider permissions is narrowed before
    // the password is in it. A short write counts as a failure.
    const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
                         ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Closed whether or not the write worked, and checked too, since some file systems report a
    // write error only here.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        throw std::runtime_error("cannot write the password file " + file.string());
    }
}

using Report = std::function<void(json)>;

// Game thread: `start` begins a call whose callback reports its line through `report`
// on the game thread; the loop turns until it did.
int runOnGameThread(GameLoop& loop, const std::function<void(Report)>& start) {
    // Shared with the callback, so that a report arriving after the loop has stopped and this
    // function has returned still writes to live memory.
    auto result = std::make_shared<std::optional<json>>();
    start([result](json line) { *result = std::move(line); });
    loop.runUntil([&] { return result->has_value(); });
    if (!result->has_value()) {
        return 1;
    }
    printLine(**result);
    return (*result)->value("code", -1) == 0 ? 0 : 1;
}

}  // namespace

int runLocate(GameLoop& loop) {
    return runOnWorker(loop, [] {
        LocatedServer target;
        const std::int32_t code = cloud::_webapi_::FindVant(target);
        json line{{"command", "locate"}};
        putCode(line, CodeKind::locate, code);
        if (code == 0) {
            const auto table = cloud::_webapi_::endpoints();
            std::string api = table->APIPROTOCOL;
            const std::string suffix = "/gameservice/";
            if (api.size() >= suffix.size() &&
                api.compare(api.size() - suffix.size(), suffix.size(), suffix) == 0) {
                api.resize(api.size() - suffix.size());
            }
            line["data"] = {{"srv", target.srv()}, {"vant", target.hostName()}, {"api", api}};
        } else if (code == -2) {
            line["error"] = cloud::_APIERR_::instance().Message();
        }
        return line;
    });
}

int runRegister(GameLoop& loop, const AccountRequest& request) {
    return runOnGameThread(loop, [&request](Report report) {
        cloud::CloudSystem::ApplyNewUser(request.gguid, request.certificate, request.userid,
                                         request.password, request.email,
                                         [report](std::int32_t code, const platform::Token&) {
                                             json line{{"command", "register"}};
                                             putCode(line, CodeKind::account, code);
                                             report(std::move(line));
                                         });
    });
}

int runQuickAccount(GameLoop& loop, const AccountRequest& request) {
    // The file is made before the account, so that a generated password is never lost.
    try {
        // A path that cannot be written ends the command here, before any account is requested. If
        // the call itself fails later, the file stays with just a newline, which readPasswordFile
        // refuses as empty.
        writePasswordFile(request.passwordFile, "");
    } catch (const std::exception& e) {
        printLine(refusal("command", "quick-account", e.what()));
        return 1;
    }
    return runOnGameThread(loop, [&request](Report report) {
        cloud::CloudSystem::ApplyNewUser(
            request.gguid, request.certificate,
            [report, file = request.passwordFile](std::int32_t code, const std::any& data,
                                                  const platform::Token&) {
                json line{{"command", "quick-account"}};
                putCode(line, CodeKind::account, code);
                const auto* value = std::any_cast<platform::Value>(&data);
                if (code == 0 && value != nullptr) {
                    const std::optional<std::string_view> userid = (*value)["userid"].tryString();
                    const std::optional<std::string_view> passwd = (*value)["passwd"].tryString();
                    try {
                        writePasswordFile(file, std::string(passwd.value_or("")));
                        line["data"] = {{"userid", std::string(userid.value_or(""))},
                                        {"password-file", file.string()}};
                    } catch (const std::exception& e) {
                        // The account exists, but its password is lost: say so.
                        putCode(line, CodeKind::cloudctl, -1);
                        line["error"] = e.what();
                        line["data"] = {{"userid", std::string(userid.value_or(""))}};
                    }
                }
                report(std::move(line));
            });
    });
}

std::string readPasswordFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    // A file of zero bytes already fails in getline and is reported as unreadable; one with an
    // empty first line gets the "is empty" message below.
    if (!in || !std::getline(in, line)) {
        throw std::runtime_error("cannot read the password file " + file.string());
    }
    // For files with Windows line ends: "abc\r\n" gives "abc". Done before the check for
    // emptiness, so that a lone "\r\n" counts as empty; other white space stays part of the
    // password.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.empty()) {
        throw std::runtime_error("the password file " + file.string() + " is empty");
    }
    return line;
}

}  // namespace cloudctl
