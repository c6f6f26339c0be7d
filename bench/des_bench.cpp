// CBC throughput of cbcCrypt beside OpenSSL's DES_ncbc_encrypt: same key, IV
// and buffers, the two taking turns (bench/compare/alternating.h). Never a
// test: it reports, it does not judge, but it refuses to time two sides that
// disagree on the bytes.
//
//   build/release/bin/des_bench [--rounds=N] [--batch_seconds=S]
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench/compare/alternating.h"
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

// One row: len bytes encrypted or decrypted per operation by each side.
bool run_row(const char* name, int len, int encrypt,
             const bench::comparison_options& options) {
  OurSchedule ours_schedule;
  DES_key_schedule peer_schedule;
  DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(KEY_BYTES),
                        &peer_schedule);
  unsigned char iv[8];
  fixed_iv(iv);
  std::vector<unsigned char> in(len), ours_out(len), peer_out(len);
  for (int i = 0; i < len; ++i)
    in[i] = static_cast<unsigned char>(i * 131 + (i >> 8) * 7 + 0x5A);

  auto ours = [&] {
    cbcCrypt(in.data(), 0, ours_out.data(), 0, len, ours_schedule.ptrs, iv,
             encrypt);
  };
  auto peer = [&] {
    DES_cblock ivec;
    memcpy(ivec, iv, 8);  // DES_ncbc_encrypt writes its IV back
    DES_ncbc_encrypt(in.data(), peer_out.data(), len, &peer_schedule, &ivec,
                     encrypt ? DES_ENCRYPT : DES_DECRYPT);
  };
  ours();
  peer();
  if (ours_out != peer_out) {
    fprintf(stderr, "des_bench: %s: the two sides' bytes differ\n", name);
    return false;
  }
  bench::print_result(bench::compare_alternating(name, bench::ratio_kind::speed,
                                                 ours, peer, options),
                      ">=1.2", len);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::comparison_options options =
      bench::parse_comparison_options(&argc, argv);
  if (argc > 1) {
    fprintf(stderr, "usage: des_bench [--rounds=N] [--batch_seconds=S]\n");
    return 2;
  }
  bool ok = run_row("des_encrypt_16B", 16, 1, options);
  ok = run_row("des_encrypt_8KiB", 8192, 1, options) && ok;
  ok = run_row("des_decrypt_16B", 16, 0, options) && ok;
  ok = run_row("des_decrypt_8KiB", 8192, 0, options) && ok;
  return ok ? 0 : 1;
}
