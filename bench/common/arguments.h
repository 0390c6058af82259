#pragma once
// The command line of a benchmark driver: `--help`, named flags and positional numbers.
// A driver states its usage once; a wrong argument prints it and exits with status 2.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class Arguments {
  public:
    // Exits 0 after printing `usage` for --help or -h; exits 2 for an unknown option or
    // more than `maxPositional` positional arguments.
    Arguments(int argc, char** argv, std::string usage, std::vector<std::string> flags = {},
              std::size_t maxPositional = 0)
        : usage_(std::move(usage)) {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                std::printf("%s", usage_.c_str());
                std::exit(0);
            }
            if (arg.starts_with("-") && !isNumber(arg)) {
                bool known = false;
                for (const std::string& flag : flags) {
                    known = known || flag == arg;
                }
                if (!known) {
                    fail("unknown option " + arg);
                }
                given_.push_back(arg);
            } else {
                positional_.push_back(arg);
            }
        }
        if (positional_.size() > maxPositional) {
            fail("too many arguments");
        }
    }

    bool flag(const std::string& name) const {
        for (const std::string& given : given_) {
            if (given == name) {
                return true;
            }
        }
        return false;
    }

    // Positional argument `index` as a number of at least `minimum`, else `fallback`
    // when it is absent.
    double number(std::size_t index, double fallback, double minimum) const {
        if (index >= positional_.size()) {
            return fallback;
        }
        const std::string& text = positional_[index];
        if (!isNumber(text)) {
            fail("not a number: " + text);
        }
        const double value = std::strtod(text.c_str(), nullptr);
        if (value < minimum) {
            fail(text + " is below the smallest value, " + std::to_string(minimum));
        }
        return value;
    }

  private:
    static bool isNumber(const std::string& text) {
        if (text.empty()) {
            return false;
        }
        char* end = nullptr;
        std::strtod(text.c_str(), &end);
        return end == text.c_str() + text.size();
    }

    [[noreturn]] void fail(const std::string& why) const {
        std::fprintf(stderr, "%s\n%s", why.c_str(), usage_.c_str());
        std::exit(2);
    }

    std::string usage_;
    std::vector<std::string> given_;
    std::vector<std::string> positional_;
};

}  // namespace bench
