// The game's settings file: the shipped development file against the backend's seed,
// and errors that name the file and the field but never a value.

#include "game/cloud/game_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/testing/temp_directory.h"
#include "platform/text/hex.h"

namespace game {
namespace {

// Loads settings files from disk with loadGameSettings and checks either the fields that come back
// or the text of the GameSettingsError thrown. The first test reads the shipped dev.json next to
// the backend's seed, so an id changed in one must be changed in the other. The later tests, apart
// from the one for broken JSON, start from a copy of that shipped file and alter a field or two,
// so a refusal comes from the alteration. They share one path per test, which makes each load
// belong before the next write.
const std::filesystem::path kSourceDir = BEAVER_SOURCE_DIR;

// A file that cannot be opened reads as empty input, which the parser refuses by throwing, so a
// wrong path ends the test and is not mistaken for an empty object.
nlohmann::json readJson(const std::filesystem::path& file) {
    std::ifstream in(file);
    return nlohmann::json::parse(in);
}

TEST(GameSettings, TheDevelopmentFileMatchesTheBackendsSeed) {
    const GameSettings settings = loadGameSettings(kSourceDir / "assets/settings/dev.json");
    const nlohmann::json seed = readJson(kSourceDir / "backend/seed/dev.json").at("games").at(0);
    EXPECT_EQ(settings.gguid, seed.at("gguid").get<std::string>());
    // The loaded certificate is bytes while the seed keeps hex text, so the seed's side is decoded
    // first.
    EXPECT_EQ(settings.certificate,
              platform::text::hexToBytes(seed.at("certificate").get<std::string>()));
    auto classNamed = [&](const std::string& name) {
        for (const auto& itemClass : seed.at("itemClasses")) {
            if (itemClass.at("name") == name) {
                return itemClass.at("iguid").get<std::string>();
            }
        }
        // No GUID has this form, so a class missing from the seed fails the comparison and puts
        // its name in the failure output.
        return std::string("no class ") + name;
    };
    EXPECT_EQ(settings.版本gguid, classNamed("版本"));
    EXPECT_EQ(settings.item_iguid, classNamed("玩家紀錄"));
    EXPECT_EQ(settings.prize_iguid, classNamed("獎品庫存"));
    EXPECT_EQ(settings.prize機率_iguid, classNamed("獎品機率"));
    EXPECT_EQ(settings.Key_iguid, classNamed("商家金鑰"));
    EXPECT_EQ(settings.scene_sguid, seed.at("scenes").at(0).at("sguid").get<std::string>());
    EXPECT_EQ(settings.webApiScheme, "https");
}

class BadSettings : public ::testing::Test {
  protected:
    // The shipped file's settings, with `change` applied, written to a file of its own.
    std::filesystem::path write(const std::function<void(nlohmann::json&)>& change) {
        // Read afresh on each call, so the changes of one case do not carry over into the next.
        nlohmann::json settings = readJson(kSourceDir / "assets/settings/dev.json");
        change(settings);
        const auto file = directory / "settings.json";
        platform::testing::writeText(file, settings.dump());
        return file;
    }
    std::string errorOf(const std::filesystem::path& file) {
        try {
            loadGameSettings(file);
        } catch (const GameSettingsError& e) {
            // Only GameSettingsError becomes text; another exception type leaves this method and
            // fails the test. The "loaded" below equals no expected message, so a bad file that is
            // accepted fails too.
            return e.what();
        }
        return "loaded";
    }

    platform::testing::TempDirectory directory;
};

TEST_F(BadSettings, TheErrorNamesTheFileAndTheFieldButNotTheValue) {
    struct Case {
        const char* field;
        nlohmann::json value;  // null: left out
        const char* problem;
    };
    // Two digits short of 256 but still an even number, so it is 127 whole bytes and only the
    // length is at fault.
    const std::string shortCertificate(254, 'a');
    const char* const guid = "expected a GUID text (8-4-4-4-12 hex digits)";
    const char* const host = "expected HOST or HOST:PORT (port 1 to 65535)";
    // The first GUID has 11 digits in its last group and the second has underscores for hyphens.
    // Port 70000 lies above 65535. "gguId" is added beside the intact "gguid", so names must match
    // in case and an unknown one is refused.
    const Case cases[] = {
        {"gguid", "83e6439b-98a2-496e-b699-f08124fb219", guid},
        {"Key_iguid", "d15dd11b_1472_4cd6_bde9_0391b3403ad6", guid},
        {"scene_sguid", nullptr, "missing"},
        {"certificate", shortCertificate, "expected 256 hex digits (128 bytes)"},
        {"certificate", 12345, "expected a text"},
        {"webApiHost", "https://cloud.example.org", host},
        {"webApiHost", "cloud.example.org:70000", host},
        {"webApiScheme", "ftp", "expected \"https\" or \"http\""},
        {"gguId", "83e6439b-98a2-496e-b699-f08124fb219e", "no such setting"},
        {"amDesignator", 1, "expected a text"},
    };
    for (const Case& c : cases) {
        const auto file = write([&](nlohmann::json& settings) {
            if (c.value.is_null()) {
                settings.erase(c.field);
            } else {
                settings[c.field] = c.value;
            }
        });
        const std::string error = errorOf(file);
        EXPECT_EQ(error, file.string() + ": field '" + c.field + "': " + c.problem);
        // Numbers are skipped because get<std::string>() throws on them.
        if (c.value.is_string()) {
            EXPECT_EQ(error.find(c.value.get<std::string>()), std::string::npos) << error;
        }
    }
}

TEST_F(BadSettings, BrokenJsonIsReportedByPlaceWithoutQuotingIt) {
    const auto file = directory / "settings.json";
    // The certificate's closing quote is left out, so the text runs into the line break. The JSON
    // library's own message quotes the last text it read, which here would be the start of the
    // certificate.
    platform::testing::writeText(file, "{\n  \"certificate\": \"d4115ba20ddfe8cf\n}");
    const std::string error = errorOf(file);
    // rfind from position 0 tests the beginning only, so the line number itself is left open.
    EXPECT_EQ(error.rfind(file.string() + ": line ", 0), 0u) << error;
    EXPECT_NE(error.find("not valid JSON"), std::string::npos) << error;
    EXPECT_EQ(error.find("d4115b"), std::string::npos) << error;
    EXPECT_EQ(errorOf(directory / "missing.json"),
              (directory / "missing.json").string() + ": cannot be read");
}

TEST_F(BadSettings, AnExtraCaFileIsFoundBesideTheSettingsFile) {
    // A relative path is resolved against the settings file's directory, not the directory the
    // process runs in.
    const auto relative = write([](nlohmann::json& s) { s["extraCaFile"] = "tls/ca.crt"; });
    EXPECT_EQ(loadGameSettings(relative).extraCaFile, directory.path() / "tls/ca.crt");
    const auto absolute = write([](nlohmann::json& s) { s["extraCaFile"] = "/etc/beaver/ca.crt"; });
    EXPECT_EQ(loadGameSettings(absolute).extraCaFile, "/etc/beaver/ca.crt");
    // Erasing a key that is absent does nothing, so this holds whether or not the shipped file has
    // one.
    const auto none = write([](nlohmann::json& s) { s.erase("extraCaFile"); });
    EXPECT_TRUE(loadGameSettings(none).extraCaFile.empty());
}

TEST_F(BadSettings, TheDeviceCultureIsTheGamesUnlessTheFileNamesItsDesignators) {
    const auto shipped = write([](nlohmann::json&) {});
    EXPECT_EQ(loadGameSettings(shipped).culture.am, "上午");
    EXPECT_EQ(loadGameSettings(shipped).culture.pm, "下午");
    const auto english = write([](nlohmann::json& s) {
        s["amDesignator"] = "AM";
        s["pmDesignator"] = "PM";
    });
    EXPECT_EQ(loadGameSettings(english).culture.am, "AM");
    EXPECT_EQ(loadGameSettings(english).culture.pm, "PM");
    // An empty text is an error, not the same as leaving the field out, which falls back to the
    // default.
    const auto empty = write([](nlohmann::json& s) { s["pmDesignator"] = ""; });
    EXPECT_EQ(errorOf(empty),
              empty.string() + ": field 'pmDesignator': expected a text that is not empty");
}

}  // namespace
}  // namespace game
