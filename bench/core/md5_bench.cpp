// CloudMD5 throughput against OpenSSL's MD5 on the same inputs, same run.
// Prints, after the usual table, one ratio line per input size
// (CloudMD5 bytes/s divided by OpenSSL bytes/s).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/core/ratio_reporter.h"
#include "sdk/core/cloud_md5.h"

namespace {

// The same bytes on each call, so both hashes get equal input: 7, 138, 13 and so on, repeating
// after 256.
std::vector<std::uint8_t> input(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    return data;
}

void BM_CloudMD5(benchmark::State& state) {
    // Built before the loop, so that filling the buffer is not timed.
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        cloud::CloudMD5 md5;
        auto digest = md5.ComputeHash(data);
        // Keeps the compiler from dropping a digest that nothing reads.
        benchmark::DoNotOptimize(digest);
    }
    // Makes the library compute bytes_per_second, the counter that main() asks the reporter for.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslMD5(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    // One context serves all iterations, since EVP_DigestInit_ex resets it each time; its
    // allocation stays outside the timing.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const EVP_MD* md5 = EVP_md5();
    for (auto _ : state) {
        unsigned char digest[16];
        unsigned int length = 0;
        EVP_DigestInit_ex(ctx, md5, nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The sizes become part of the run names, such as BM_CloudMD5/1048576 for 1 << 20. A size changed
// here must also change in the line below and in main()'s list.
BENCHMARK(BM_CloudMD5)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_OpenSslMD5)->Arg(64)->Arg(1024)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    // Must come before printRatio(), which is asked about these runs by name.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nCloudMD5 throughput / OpenSSL MD5 throughput (goal >= 0.70)\n");
    for (const char* size : {"64", "1024", "1048576"}) {
        reporter.printRatio(std::string("BM_CloudMD5/") + size,
                            std::string("BM_OpenSslMD5/") + size, "bytes_per_second",
                            std::string(size) + " B");
    }
    benchmark::Shutdown();
    return 0;
}
