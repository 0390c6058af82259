// cloudctl: the SDK on the command line. Global options set the web API up; a command
// then locates the messaging server, creates an account, or runs one player's session
// with actions read from standard input. Every report is one JSON line on standard
// output; the log goes to standard error.

#include <CLI/CLI.hpp>
#include <exception>
#include <string>

#include "platform/log/log.h"
#include "sdk/core/invalid_operation.h"
#include "sdk/entry_point.h"
#include "tools/cloudctl/game_loop.h"
#include "tools/cloudctl/json_lines.h"
#include "tools/cloudctl/session.h"
#include "tools/cloudctl/settings.h"
#include "tools/cloudctl/web_commands.h"

namespace {

constexpr int kUsageError = 2;

int commandError(const std::string& command, const std::string& error) {
    cloudctl::printLine({{"command", command}, {"code", -1}, {"error", error}});
    return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "cloudctl: talk to a cloud game backend through the SDK; one JSON line per "
        "report on standard output"};
    app.require_subcommand(1, 1);
    app.fallthrough();

    cloudctl::GlobalOptions options;
    std::string caFile;
    std::string certFile;
    app.add_option("--host", options.host, "web API host, HOST[:PORT]");
    app.add_flag("--http", options.http, "plain HTTP for the web API (default HTTPS)");
    app.add_flag("--pump", options.pump,
                 "switch the HTTP layer to pump mode first, as the game does (default: direct)");
    app.add_option("--ca-file", caFile,
                   "extra CA certificate file to trust (default: $CLOUD_CA_FILE)");
    app.add_option("--gguid", options.gguid, "the game's GUID");
    app.add_option("--cert-file", certFile,
                   "the game's 128-byte certificate, as raw bytes or hex text");

    auto* locate = app.add_subcommand(
        "locate", "ask the locator for the messaging server and the web API host");

    std::string userid;
    std::string password;
    std::string email;
    auto* registerCommand = app.add_subcommand("register", "create an account");
    registerCommand->add_option("USERID", userid, "the new account's user id")->required();
    registerCommand->add_option("PASSWORD", password, "its password")->required();
    registerCommand->add_option("EMAIL", email, "its e-mail address")->required();

    std::string passwordFile;
    auto* quickAccount = app.add_subcommand(
        "quick-account",
        "create an account with a user id and password the server chooses; the password goes "
        "into --password-file (mode 0600), never to standard output");
    quickAccount->add_option("--password-file", passwordFile, "where to write the password")
        ->required();

    auto* session = app.add_subcommand(
        "session",
        "log in, print every state change, the completion and every incoming private and "
        "scene message, then run actions read one per line from standard input:\n"
        "  send POID TEXT | close-msg POID TEXT | enter-scene SGUID | scene-send TEXT |\n"
        "  scene-close-msg TEXT | item-get IGUID | item-class IGUID | item-new IGUID |\n"
        "  item-set IGUID ID NAME VALUE | item-set-many IGUID ID NAMES VALUES (commas) |\n"
        "  item-delete IGUID ID | upgrade USERID PASSWORD EMAIL | wait SECONDS | quit | help\n"
        "Exit status 0 after quit with a successful login; 1 failed login (the actions "
        "are not run), 3 input ended without quit");
    session->add_option("--user", userid, "user id")->required();
    session->add_option("--password", password, "password (or $CLOUDCTL_PASSWORD)")
        ->envname("CLOUDCTL_PASSWORD");
    session->add_option("--password-file", passwordFile,
                        "read the password from the first line of this file instead (it wins "
                        "over --password)");

    CLI11_PARSE(app, argc, argv);

    const std::string command = app.get_subcommands().front()->get_name();
    std::vector<std::uint8_t> certificate;
    try {
        if (!caFile.empty()) {
            options.caFile = caFile;
        }
        if (!certFile.empty()) {
            options.certFile = certFile;
            certificate = cloudctl::readCertificate(certFile);
        }
    } catch (const std::exception& e) {
        return commandError(command, e.what());
    }
    if (*session && passwordFile.empty() && password.empty()) {
        return commandError(command, "--password or --password-file is required");
    }
    if (*session && !passwordFile.empty()) {
        try {
            password = cloudctl::readPasswordFile(passwordFile);
        } catch (const std::exception& e) {
            return commandError(command, e.what());
        }
    }
    const bool needsGame = command != "locate";
    if (needsGame && (options.gguid.empty() || certificate.empty())) {
        return commandError(command, "--gguid and --cert-file are required");
    }
    if (options.host.empty()) {
        return commandError(command, "--host is required");
    }

    cloudctl::GameLoop loop;
    cloud::Sdk sdk;
    try {
        sdk = cloud::start(cloudctl::sdkSetup(options, loop.engine()));
    } catch (const cloud::InvalidOperationError& e) {
        return commandError(command, e.what());
    }

    int status = 1;
    if (*locate) {
        status = cloudctl::runLocate(loop);
    } else if (*registerCommand || *quickAccount) {
        const cloudctl::AccountRequest request{options.gguid, certificate, userid,
                                               password,      email,       passwordFile};
        status = *registerCommand ? cloudctl::runRegister(loop, request)
                                  : cloudctl::runQuickAccount(loop, request);
    } else if (*session) {
        status =
            cloudctl::runSession(loop, {userid, password, options.gguid, std::move(certificate)});
    }
    // The quit notices dispose the connections; the shutdown waits for their threads and
    // stops the HTTP client's, so nothing outlives the process's clean-up.
    loop.quit();
    sdk.shutdown();
    return status;
}
