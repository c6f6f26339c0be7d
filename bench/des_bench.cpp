// CBC throughput of cbcCrypt beside OpenSSL's DES_ncbc_encrypt, same keys and
// buffers, in one run. Never a test: it reports, it does not judge.
//
//   build/native/bin/des_bench --benchmark_min_time=1
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <string.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "cli/cipher/des.h"
#include "cli/cipher/fixed_iv.h"

namespace {

unsigned char KEY_BYTES[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

struct OurSchedule {
  unsigned char blocks[DES_ROUNDS][DES_ROUND_KEY_BYTES];
  unsigned char* ptrs[DES_ROUNDS];
  OurSchedule() {
    for (int i = 0; i < DES_ROUNDS; ++i) ptrs[i] = blocks[i];
    (void)keySchedule(KEY_BYTES, 0, ptrs);
  }
};

void ours(benchmark::State& state, int encrypt) {
  const int len = (int)state.range(0);
  OurSchedule s;
  unsigned char iv[8];
  fixed_iv(iv);
  std::vector<unsigned char> in(len, 0x5A), out(len);
  for (auto _ : state) {
    cbcCrypt(in.data(), 0, out.data(), 0, len, s.ptrs, iv, encrypt);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)len);
}

void openssl(benchmark::State& state, int encrypt) {
  const int len = (int)state.range(0);
  DES_key_schedule ks;
  DES_set_key_unchecked((const_DES_cblock*)KEY_BYTES, &ks);
  unsigned char iv[8];
  fixed_iv(iv);
  std::vector<unsigned char> in(len, 0x5A), out(len);
  for (auto _ : state) {
    DES_cblock ivec;
    memcpy(ivec, iv, 8);  // DES_ncbc_encrypt writes its IV back
    DES_ncbc_encrypt(in.data(), out.data(), len, &ks, &ivec,
                     encrypt ? DES_ENCRYPT : DES_DECRYPT);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)len);
}

void BM_cbcCrypt_encrypt(benchmark::State& s) { ours(s, 1); }
void BM_openssl_encrypt(benchmark::State& s) { openssl(s, 1); }
void BM_cbcCrypt_decrypt(benchmark::State& s) { ours(s, 0); }
void BM_openssl_decrypt(benchmark::State& s) { openssl(s, 0); }

BENCHMARK(BM_cbcCrypt_encrypt)->Arg(16)->Arg(8192);
BENCHMARK(BM_openssl_encrypt)->Arg(16)->Arg(8192);
BENCHMARK(BM_cbcCrypt_decrypt)->Arg(16)->Arg(8192);
BENCHMARK(BM_openssl_decrypt)->Arg(16)->Arg(8192);

}  // namespace

BENCHMARK_MAIN();
