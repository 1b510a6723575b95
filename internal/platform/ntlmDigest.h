#pragma once
// The NTLM mechanism works out every NT hash with an MD4 digest that it
// fetches from a crypto library context of its own and never frees: about
// 8 KB that stay behind with every handshake, and the fetch itself is slow.
// This process answers every MD4 fetch with one digest fetched once, from
// one long-lived context that holds the legacy provider.

namespace mosaro {

// Fetches the shared digest now (the first handshake then waits for
// nothing). Safe to call more than once, from any thread.
void prepareNtlmDigest();

}  // namespace mosaro
