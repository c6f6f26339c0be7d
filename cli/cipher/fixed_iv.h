// The initialization vector that the client and the management server share
// for every CBC use: the credentials block of the opening request and the
// stored password.
#ifndef CLI_CIPHER_FIXED_IV_H_
#define CLI_CIPHER_FIXED_IV_H_

// Writes the 8 bytes of the fixed IV to iv.
void fixed_iv(unsigned char* iv);

#endif  // CLI_CIPHER_FIXED_IV_H_
