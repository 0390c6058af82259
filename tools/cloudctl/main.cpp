// cloudctl: the SDK on the command line. Global options set the web API up; a command
// then locates the messaging server, creates an account, or runs one player's session
// with actions read from standard input. Every report is one JSON line on standard
// output; the log goes to standard error.

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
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
// Listed by hand for the error texts; a new subcommand in main has to be added here too.
constexpr const char* kCommands = "locate, register, quick-account or session";

// Errors found after parsing go out as a JSON line on standard output, unlike parse errors, which
// are plain text on standard error. Both end with the same status.
int commandError(const std::string& command, const std::string& error) {
    cloudctl::printLine(cloudctl::refusal("command", command, error));
    return kUsageError;
}

// A parse error of CLI11 on standard error, with the status of a usage error (--help
// and the like keep their 0). A word where the command belongs is named as such.
int parseError(const CLI::App& app, const CLI::ParseError& e) {
    // CLI11 reports --help as an exception with exit code 0; app.exit prints the help text and
    // returns that 0.
    if (e.get_exit_code() == 0) {
        return app.exit(e);
    }
    // Without a subcommand CLI11 raises RequiredError, whether the word was missing or unknown;
    // the leftover words tell the two apart. A missing option of a known command, such as --user
    // of session, raises the same type, but then the list of subcommands is not empty and CLI11's
    // own message below is used.
    if (app.get_subcommands().empty() && dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
        const std::vector<std::string> rest = app.remaining();
        if (rest.empty()) {
            std::cerr << "cloudctl: a command is required: " << kCommands << "\n";
        } else {
            std::cerr << "cloudctl: unknown command \"" << rest.front() << "\"; the commands are "
                      << kCommands << "\n";
        }
        std::cerr << "Run with --help for more information.\n";
        return kUsageError;
    }
    // Called only to print the message; CLI11's own exit code is replaced by the usage status.
    app.exit(e);
    return kUsageError;
}

// Binds the options to the caller's strings, which must outlive the parse. Register and session
// share the same two strings, which works because a run accepts just one command.
void addPasswordOptions(CLI::App& command, std::string& password, std::string& passwordFile) {
    command.add_option("--password", password, "password (or $CLOUDCTL_PASSWORD)")
        ->envname("CLOUDCTL_PASSWORD");
    command.add_option("--password-file", passwordFile,
                       "read the password from the first line of this file instead (it wins "
                       "over --password)");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "cloudctl: talk to a cloud game backend through the SDK; one JSON line per "
        "report on standard output. Usage errors exit with 2."};
    app.require_subcommand(1, 1);
    // Lets global options follow the command, as in "cloudctl locate --host example". Subcommands
    // inherit this setting when they are created, so it must come before the add_subcommand calls.
    app.fallthrough();

    cloudctl::GlobalOptions options;
    // Kept apart from the options and copied over only when not empty, so that an option not given
    // leaves its field in GlobalOptions untouched.
    std::string caFile;
    std::string certFile;
    app.add_option("--host", options.host, "web API host, HOST[:PORT] (or $CLOUDCTL_HOST)")
        ->envname("CLOUDCTL_HOST");
    app.add_flag("--http", options.http, "plain HTTP for the web API (default HTTPS)");
    app.add_flag("--pump", options.pump,
                 "switch the HTTP layer to pump mode first, as the game does (default: direct)");
    app.add_option("--ca-file", caFile,
                   "extra CA certificate file to trust (default: $CLOUD_CA_FILE)");
    app.add_option("--gguid", options.gguid,
                   "the game's GUID (or $CLOUDCTL_GGUID, which keeps it out of the process "
                   "list)")
        ->envname("CLOUDCTL_GGUID");
    app.add_option("--cert-file", certFile,
                   "the game's 128-byte certificate, as raw bytes or hex text (or "
                   "$CLOUDCTL_CERT_FILE)")
        ->envname("CLOUDCTL_CERT_FILE");

    auto* locate = app.add_subcommand(
        "locate", "ask the locator for the messaging server and the web API host");

    std::string userid;
    std::string password;
    std::string email;
    std::string passwordFile;
    std::vector<std::string> registerArgs;
    auto* registerCommand = app.add_subcommand(
        "register",
        "create an account: USERID PASSWORD EMAIL, or USERID EMAIL with the password from "
        "--password-file or $CLOUDCTL_PASSWORD (off the command line)");
    // Takes two or three words; which word means what is settled after the parse, by their number.
    registerCommand->add_option("USERID [PASSWORD] EMAIL", registerArgs, "the new account")
        ->required()
        ->expected(2, 3);
    addPasswordOptions(*registerCommand, password, passwordFile);

    auto* quickAccount = app.add_subcommand(
        "quick-account",
        "create an account with a user id and password the server chooses; the password goes "
        "into --password-file (mode 0600), never to standard output");
    // Here the file is written, not read, though it shares its variable with the commands that
    // read a password from it. The readsPassword check below keeps the two uses apart.
    quickAccount->add_option("--password-file", passwordFile, "where to write the password")
        ->required();

    bool reconnect = false;
    auto* session = app.add_subcommand(
        "session",
        "log in, print every state change, the completion and every incoming private and "
        "scene message, then run actions read one per line from standard input:\n"
        "  send POID TEXT | close-msg POID TEXT | enter-scene SGUID | scene-send TEXT |\n"
        "  scene-close-msg TEXT | item-get IGUID | item-class IGUID | item-new IGUID |\n"
        "  item-set IGUID ID NAME VALUE | item-set-many IGUID ID NAMES VALUES (commas) |\n"
        "  item-delete IGUID ID | upgrade USERID PASSWORD EMAIL | wait SECONDS | quit | help\n"
        "Exit status 0 after quit with a successful login; 1 failed login (the actions "
        "are not run), 3 input ended without quit, 4 the connection was lost (state 905 "
        "and the like; the messaging actions then fail) and not restored");
    session->add_option("--user", userid, "user id")->required();
    addPasswordOptions(*session, password, passwordFile);
    session->add_flag("--reconnect", reconnect,
                      "after a lost connection, log in again (up to 5 tries, 1 s, 2 s, 4 s, "
                      "8 s apart) and enter the scenes again");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return parseError(app, e);
    }

    // The parse succeeded with exactly one subcommand required, so front() exists.
    const std::string command = app.get_subcommands().front()->get_name();
    std::vector<std::uint8_t> certificate;
    try {
        if (!caFile.empty()) {
            options.caFile = caFile;
        }
        if (!certFile.empty()) {
            options.certFile = certFile;
            // Read before the engine and the SDK exist, so that an unreadable file ends the run
            // with a usage error and nothing to shut down.
            certificate = cloudctl::readCertificate(certFile);
        }
    } catch (const std::exception& e) {
        return commandError(command, e.what());
    }
    if (*registerCommand) {
        // The first and last words are the user id and the e-mail address in both forms; only a
        // third word puts a password between them.
        userid = registerArgs.front();
        email = registerArgs.back();
        if (registerArgs.size() == 3) {
            password = registerArgs[1];
            // A password given as a word wins over --password-file. Without this the file would be
            // read below and replace it.
            passwordFile.clear();
        }
    }
    // Locate needs no password and quick-account receives one from the server, so neither is asked
    // for it.
    const bool readsPassword = *session || *registerCommand;
    if (readsPassword && passwordFile.empty() && password.empty()) {
        return commandError(command,
                            "--password, --password-file or $CLOUDCTL_PASSWORD is required");
    }
    // The file's content replaces a password from the option or the environment, which gives the
    // file the precedence the help text promises.
    if (readsPassword && !passwordFile.empty()) {
        try {
            password = cloudctl::readPasswordFile(passwordFile);
        } catch (const std::exception& e) {
            return commandError(command, e.what());
        }
    }
    const bool needsGame = command != "locate";
    // The certificate is tested by its bytes rather than its path, so it also counts as missing
    // when --cert-file was not given. The checks run in the order password, game, host, and only
    // the first failure is reported.
    if (needsGame && (options.gguid.empty() || certificate.empty())) {
        return commandError(command, "--gguid and --cert-file are required");
    }
    if (options.host.empty()) {
        return commandError(command, "--host is required");
    }

    // Declared before the SDK, whose setup takes this loop's engine; locals are destroyed in
    // reverse order, so the engine is still there when the SDK object goes.
    cloudctl::GameLoop loop;
    cloud::Sdk sdk;
    try {
        // A setup the SDK rejects with this exception is reported like a bad option, with status
        // 2, before a command has run.
        sdk = cloud::start(cloudctl::sdkSetup(options, loop.engine()));
    } catch (const cloud::InvalidOperationError& e) {
        return commandError(command, e.what());
    }

    int status = 1;
    if (*locate) {
        status = cloudctl::runLocate(loop);
    } else if (*registerCommand || *quickAccount) {
        // The last field is the file to write the new password to. Register leaves it empty,
        // because its --password-file was an input and has already been read into password.
        const cloudctl::AccountRequest request{
            options.gguid,
            certificate,
            userid,
            password,
            email,
            *quickAccount ? std::filesystem::path(passwordFile) : std::filesystem::path()};
        status = *registerCommand ? cloudctl::runRegister(loop, request)
                                  : cloudctl::runQuickAccount(loop, request);
    } else if (*session) {
        // The certificate can be moved because the account branch, its other user, does not run in
        // a session. The status returned here is kept until the clean-up below is done.
        status = cloudctl::runSession(
            loop, {userid, password, options.gguid, std::move(certificate)}, {reconnect});
    }
    // The quit notices dispose the connections; the shutdown waits for their threads and
    // stops the HTTP client's, so nothing outlives the process's clean-up.
    loop.quit();
    sdk.shutdown();
    return status;
}
