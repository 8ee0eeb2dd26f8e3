// Whole-file decryption of a maximum-size image: the DES variant against the standard two-key
// triple DES of libcrypto on the same bytes. main() prints the ratio of the two times.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/ImageCiphers.h"
#include "settings/CipherKeys.h"

namespace {

constexpr std::size_t kImageSize = 524288;

// Built on the first call and then shared by both benchmarks, so they decrypt the same bytes. The
// fixed seed gives the same contents in every run; they are plain noise, not a packed image.
const std::vector<std::uint8_t>& Image() {
    static const std::vector<std::uint8_t> image = [] {
        std::mt19937 random(42);
        std::vector<std::uint8_t> bytes(kImageSize);
        for (auto& byte : bytes) {
            byte = static_cast<std::uint8_t>(random());
        }
        return bytes;
    }();
    return image;
}

const quillmar::TripleDesKey& Key() {
    static const quillmar::TripleDesKey key =
        quillmar::TripleDesKey::FromText("bench-key-text!").value();
    return key;
}

void OursTripleDesDecryptImage(benchmark::State& state) {
    // Allocated outside the timed loop, so that the allocation does not count as decryption time.
    std::vector<std::uint8_t> output(kImageSize);
    for (auto _ : state) {
        const bool decrypted = quillmar::TripleDesDecryptImage(Image(), output.data(), Key());
        // Marks the result and the buffer as used and memory as changed; otherwise the optimiser
        // could drop the decryption as dead work.
        benchmark::DoNotOptimize(decrypted);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
}
BENCHMARK(OursTripleDesDecryptImage)->Unit(benchmark::kMillisecond);

// Lets the unique_ptr release the context at the end of each iteration, also when the loop is left
// through the error branch.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

void OpenSslDesEdeEcb(benchmark::State& state) {
    std::vector<std::uint8_t> output(kImageSize);
    for (auto _ : state) {
        // Context and key set-up per call, as ours derives its subkeys per call.
        const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
        int written = 0;
        // Each EVP call reports success as 1, and the first failure ends the chain. Padding is off
        // because the input is 524288 / 8 = 65536 whole blocks; with padding on, libcrypto would
        // hold back the last block for a final call, which this loop does not make.
        if (!context ||
            EVP_DecryptInit_ex(context.get(), EVP_des_ede_ecb(), nullptr, Key().bytes.data(),
                               nullptr) != 1 ||
            EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
            EVP_DecryptUpdate(context.get(), output.data(), &written, Image().data(),
                              static_cast<int>(kImageSize)) != 1) {
            state.SkipWithError("libcrypto two-key triple DES failed");
            break;
        }
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
}
BENCHMARK(OpenSslDesEdeEcb)->Unit(benchmark::kMillisecond);

// Keeps the fastest processor time per iteration of every benchmark while printing as usual;
// processor time because the machine may be shared while benchmarking.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregates such as mean or median are not single measurements, a failed run has no
            // valid time, and zero iterations would make the division below meaningless.
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) {
                continue;
            }
            const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            // The bare function name, without suffixes for arguments or options, is what main()
            // looks up.
            const std::string name = run.run_name.function_name;
            const auto found = best_.find(name);
            // With repetitions the smallest time stays: 0.012 s followed by 0.010 s leaves 0.010
            // s.
            if (found == best_.end() || seconds < found->second) {
                best_[name] = seconds;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const std::map<std::string, double>& Best() const { return best_; }

private:
    std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RecordingReporter reporter;
    // The reporter takes the place of the default console one, which is why it passes the runs on
    // to its base class for printing.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& best = reporter.Best();
    const auto ours = best.find("OursTripleDesDecryptImage");
    const auto openssl = best.find("OpenSslDesEdeEcb");
    // A benchmark that was filtered out or failed has no entry, and then no ratio is printed. With
    // 0.030 s against 0.010 s the line reads 3.00.
    if (ours != best.end() && openssl != best.end()) {
        std::printf("ratio ours/openssl: %.2f\n", ours->second / openssl->second);
    }
    return 0;
}
