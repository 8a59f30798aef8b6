// Disassembler throughput in process: instructions per second, one thread,
// text produced, over a large buffer of words.  The comparison with the
// host's objdump is a whole-process one (bench/whole_process.sh): the
// disassemble command's listing against objdump's.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "instr/dasm_disasm.h"
#include "instr/dasm_table.h"

namespace {

// A buffer of words: a third taken from a pseudo-random walk over the whole
// space, the rest from the sample classes with random operand bits, so that
// every kind of formatter is exercised.
std::vector<uint32_t> make_words(size_t n)
{
    std::vector<uint32_t> v(n);
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        uint32_t r = (uint32_t)(x >> 20) & 0xffffff;
        if (i % 3 == 0) {
            v[i] = r;
        } else {
            const decode_row &row = decode_table[(x >> 8) % (DECODE_ROW_COUNT - 1)];
            v[i] = row.match | (r & ~row.mask & 0xffffff);
        }
    }
    return v;
}

void BM_Disassemble(benchmark::State &state)
{
    static const std::vector<uint32_t> words = make_words(1 << 20);
    size_t i = 0;
    size_t chars = 0;
    for (auto _ : state) {
        const uint32_t pair[2] = {words[i], words[(i + 1) & (words.size() - 1)]};
        char text[DASM_TEXT_SIZE];
        int r = dasm_disassemble_instruction(pair, text, 0, 0, nullptr);
        chars += std::strlen(text);
        benchmark::DoNotOptimize(r);
        i = (i + (r ? r : 1)) & (words.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["chars_per_insn"] = state.iterations() ? (double)chars / (double)state.iterations() : 0;
}
BENCHMARK(BM_Disassemble);

void BM_Classify(benchmark::State &state)
{
    static const std::vector<uint32_t> words = make_words(1 << 20);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dasm_classify_word(words[i]));
        i = (i + 1) & (words.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Classify);

} // namespace
