/*
 * Keeps secrets as strings in one JSON object on disk and caches nothing: each load, store or
 * erase takes the lock and reads the file again, and a change rewrites the whole file. The file
 * text and the parsed values sit in holders that overwrite them on destruction, so early returns
 * are covered too. The lock belongs to the object, so threads that change the same file must share
 * one SecretStore.
 */
#include "platform/secret/secret_store.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/log/log.h"
#include "platform/prefs/atomic_file.h"
#include "platform/prefs/data_directory.h"

namespace platform {
namespace {

using Json = nlohmann::ordered_json;

constexpr mode_t kFileMode = 0600;

// Overwrites a buffer that held secrets before it is freed.
void wipe(std::string& text) {
    if (!text.empty()) {
        // A plain memset just before the memory is freed may be optimised away; explicit_bzero is
        // not.
        explicit_bzero(text.data(), text.size());
    }
    text.clear();
}

// Owns a text that contains secrets and wipes it on every way out of the scope. It cannot be
// copied, so no second holder of the same text arises by accident.
class WipedText {
  public:
    WipedText() = default;
    explicit WipedText(std::string text) : text_(std::move(text)) {}
    ~WipedText() { wipe(text_); }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    std::string& get() { return text_; }

  private:
    std::string text_;
};

// Reads the file; a missing file is an empty store, an unreadable one nullopt.
std::optional<Json> readSecrets(const std::filesystem::path& file) {
    auto read = detail::readWholeFile(file);
    WipedText contents(std::move(read.contents));
    if (read.status == detail::ReadStatus::missing) {
        // Lets the first store() start from nothing, while load() simply finds no key.
        return Json::object();
    }
    if (read.status == detail::ReadStatus::failed) {
        log::error("credential storage: {}", read.error);
        return std::nullopt;
    }
    struct stat info {};
    // The mask 0077 selects the group and other bits: mode 0644 leaves 0044 and warns, 0600 leaves
    // 0. This only warns, and a failed stat is passed over, so the secrets still load.
    if (::stat(file.c_str(), &info) == 0 && (info.st_mode & 0077) != 0) {
        log::warning(
            "credential storage: {} is readable by others; the next change rewrites it "
            "for this user alone",
            file.string());
    }
    // The false argument turns off exceptions, so bad input comes back as a discarded value. Valid
    // JSON that is not an object, such as an array, is refused as well because the store looks up
    // keys.
    Json document = Json::parse(contents.get(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        // The parser's message could quote the file's bytes, so it is not logged.
        log::error("credential storage: {} cannot be read as a JSON object", file.string());
        return std::nullopt;
    }
    return document;
}

bool writeSecrets(const std::filesystem::path& file, const Json& document) {
    // With the replace handler, bytes that are not valid UTF-8 are written as the replacement
    // character; the default handler would throw.
    WipedText text(document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    // An empty error text means success. The mode is passed with every write, so a rewrite also
    // narrows a file whose mode was loosened.
    if (auto error = detail::writeFileAtomically(file, text.get(), kFileMode); !error.empty()) {
        log::error("credential storage: saving failed: {}", error);
        return false;
    }
    return true;
}

void wipeValues(Json& document) {
    for (auto& [key, value] : document.items()) {
        if (value.is_string()) {
            // get_ref reaches the string inside the document, so the stored characters themselves
            // are overwritten; get would return a copy and wipe that.
            wipe(value.get_ref<std::string&>());
        }
    }
}

// Holds a parsed store and wipes its secrets when it goes.
struct Secrets {
    // Empty when the file could not be read, which callers must tell apart from an empty object.
    std::optional<Json> document;
    ~Secrets() {
        if (document) {
            wipeValues(*document);
        }
    }
};

}  // namespace

SecretStore::SecretStore(std::filesystem::path file) : file_(std::move(file)) {}

SecretStore& SecretStore::instance() {
    static SecretStore* const store = new SecretStore(userDataDirectory() / "secrets.json");
    return *store;
}

bool SecretStore::store(std::string_view key, std::string_view secret) {
    std::lock_guard lock(mutex_);
    Secrets secrets{readSecrets(file_)};
    if (!secrets.document) {
        // An unreadable file is replaced rather than blocking every later store;
        // what it held could not be loaded anyway.
        secrets.document = Json::object();
    }
    (*secrets.document)[std::string(key)] = std::string(secret);
    // The whole document is written back, so the other keys survive a change to one of them.
    const bool written = writeSecrets(file_, *secrets.document);
    if (written) {
        log::info("credential storage: a secret was stored");
    }
    return written;
}

std::optional<std::string> SecretStore::load(std::string_view key) const {
    std::lock_guard lock(mutex_);
    Secrets secrets{readSecrets(file_)};
    if (!secrets.document) {
        return std::nullopt;
    }
    const auto found = secrets.document->find(std::string(key));
    // A value that is not a string, say a number typed in by hand, is treated like a missing key.
    if (found == secrets.document->end() || !found->is_string()) {
        return std::nullopt;
    }
    // Returns a copy, because the document's own string is wiped when secrets goes out of scope.
    // Wiping the copy is up to the caller.
    return found->get<std::string>();
}

bool SecretStore::erase(std::string_view key) {
    std::lock_guard lock(mutex_);
    Secrets secrets{readSecrets(file_)};
    if (!secrets.document) {
        secrets.document = Json::object();
    } else if (!secrets.document->contains(std::string(key))) {
        // Nothing to remove, so the file is left untouched. A missing file reads as an empty
        // object and also ends here, without being created.
        return true;
    }
    secrets.document->erase(std::string(key));
    const bool written = writeSecrets(file_, *secrets.document);
    if (written) {
        log::info("credential storage: a secret was erased");
    }
    return written;
}

bool SecretStore::eraseAll() {
    std::lock_guard lock(mutex_);
    // Removes the file without reading it, so this works on a damaged store too. ENOENT means it
    // was already gone, which counts as success.
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT) {
        log::error("credential storage: removing {} failed: {}", file_.string(),
                   std::strerror(errno));
        return false;
    }
    log::info("credential storage: every secret was erased");
    return true;
}

}  // namespace platform
