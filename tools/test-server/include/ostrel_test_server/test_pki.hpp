#pragma once

#include <string>
#include <vector>

namespace ostrel_test_server {

// A throw-away certificate authority and a server certificate signed by it, all PEM.
struct TestPki {
  std::string ca_pem;     // the authority's certificate, for a client to trust
  std::string chain_pem;  // the server certificate followed by the authority's
  std::string key_pem;    // the server certificate's private key
};

// Creates a fresh authority and a server certificate for the given names: each name that reads as an
// IPv4 or IPv6 address becomes an IP subject alternative name, any other a DNS one. Valid from an
// hour ago for a day. Throws std::runtime_error when the crypto library fails or names is empty.
TestPki make_test_pki(const std::vector<std::string>& names);

}  // namespace ostrel_test_server
