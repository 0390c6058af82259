#include "sdk/webapi/detail/form_reencode.h"

#include <gtest/gtest.h>

namespace cloud::detail {
namespace {

struct Case {
    const char* body;
    const char* sent;
};

class FormReencode : public ::testing::TestWithParam<Case> {};

TEST_P(FormReencode, SendsThePairsEscapedOnceMore) {
    EXPECT_EQ(reencodeFormBody(GetParam().body), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormReencode,
                         ::testing::Values(
                             // A piece without "=" is dropped; only the first "=" splits.
                             Case{"a=1&b&c=x=y", "a=1&c=x%3Dy"},
                             // Values already escaped are escaped again.
                             Case{"v=%E8%83%A1", "v=%25E8%2583%25A1"}, Case{"v=%40", "v=%2540"},
                             // A space in a name or a value goes as "+".
                             Case{"first name=a b", "first+name=a+b"},
                             // Unreserved characters stay; reserved ones are escaped.
                             Case{"k=A-z.0_9~", "k=A-z.0_9~"}, Case{"k=+/?:", "k=%2B%2F%3F%3A"},
                             // Raw UTF-8 is escaped byte by byte, upper-case hex.
                             Case{"胡=蘿", "%E8%83%A1=%E8%98%BF"},
                             // Empty pieces, an empty name and an empty value.
                             Case{"&&a=&=b&", "a=&=b"}, Case{"", ""}, Case{"novalue", ""}));

}  // namespace
}  // namespace cloud::detail
