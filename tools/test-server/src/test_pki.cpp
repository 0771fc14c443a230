/*
 * Creates a short-lived certificate authority and a server certificate signed by it, both in
 * memory, and gives them as PEM text. make_test_pki sets the order: generate a key, fill in the
 * certificate, add the names, then sign, because a signature covers the fields as they stand when
 * it is made. OpenSSL objects sit in owning pointers, and failures go through fail, which turns
 * them into std::runtime_error.
 */
#include "ostrel_test_server/test_pki.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace ostrel_test_server {

namespace {

// The free function is a template argument, so the pointer types below need not store a function
// pointer of their own.
template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

// ERR_get_error takes the oldest entry of this thread's OpenSSL error queue; 0 means the queue was
// empty, and the message then ends with `what`.
[[noreturn]] void fail(const char* what) {
  const unsigned long code = ERR_get_error();
  std::string message = std::string("test PKI: ") + what;
  if (code != 0) {
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    message.append(": ").append(text.data());
  }
  // Drops the entries left in the queue, so that a later failure on this thread is not reported
  // with this one's errors.
  ERR_clear_error();
  throw std::runtime_error(message);
}

// Tests for a positive result rather than for 1: OpenSSL reports failure as 0 or, in some calls, a
// negative number, and X509_sign gives the signature's size on success.
void check(int ok, const char* what) {
  if (ok <= 0) fail(what);
}

KeyPtr make_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) fail("key generation");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context tells "hash" and "keyid" values where to look: the subject's key in `cert`, the
  // issuer's identifier in `issuer`.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  if (!ext) fail("certificate extension");
  // The certificate stores a copy, so `ext` still frees its own object; -1 appends at the end.
  check(X509_add_ext(cert, ext.get(), -1), "certificate extension");
}

void add_alternative_names(X509* cert, const std::vector<std::string>& names) {
  NamesPtr list(sk_GENERAL_NAME_new_null());
  if (!list) fail("subject alternative names");
  for (const auto& name : names) {
    GENERAL_NAME* entry = GENERAL_NAME_new();
    if (entry == nullptr) fail("subject alternative names");
    std::array<unsigned char, 16> address{};
    int length = 0;
    if (inet_pton(AF_INET, name.c_str(), address.data()) == 1) {
      length = 4;
    } else if (inet_pton(AF_INET6, name.c_str(), address.data()) == 1) {
      length = 16;
    }
    ASN1_STRING* value = ASN1_STRING_type_new(length != 0 ? V_ASN1_OCTET_STRING : V_ASN1_IA5STRING);
    const bool set = value != nullptr &&
                     (length != 0 ? ASN1_STRING_set(value, address.data(), length)
                                  : ASN1_STRING_set(value, name.data(), static_cast<int>(name.size()))) == 1;
    if (!set) {
      ASN1_STRING_free(value);
      GENERAL_NAME_free(entry);
      fail("subject alternative names");
    }
    // From here `entry` owns `value`, and after a successful push the list owns `entry`, so each
    // failure path frees just what has not been handed on.
    GENERAL_NAME_set0_value(entry, length != 0 ? GEN_IPADD : GEN_DNS, value);
    if (sk_GENERAL_NAME_push(list.get(), entry) == 0) {
      GENERAL_NAME_free(entry);
      fail("subject alternative names");
    }
  }
  check(X509_add1_ext_i2d(cert, NID_subject_alt_name, list.get(), 0, X509V3_ADD_DEFAULT),
        "subject alternative names");
}

CertPtr make_certificate(EVP_PKEY* key, const char* common_name, long serial, X509* issuer) {
  CertPtr cert(X509_new());
  if (!cert) fail("certificate");
  // X.509 versions are encoded from 0, so 2 means v3, the version that allows extensions.
  check(X509_set_version(cert.get(), 2), "certificate version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial), "certificate serial");
  // Valid from one hour ago until 24 hours from now; the hour back tolerates a verifier whose
  // clock runs slightly behind.
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600) == nullptr) {
    fail("certificate validity");
  }
  check(X509_set_pubkey(cert.get(), key), "certificate key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0),
        "certificate name");
  // A null `issuer` means self-signed. The name is copied here, so the CN entry must already be in
  // it.
  check(X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name),
        "certificate issuer");
  X509* signer = issuer != nullptr ? issuer : cert.get();
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  // Copies the signer's subject key identifier. For the authority the signer is the certificate
  // itself, so the line above has to run first.
  add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  return cert;
}

void sign(X509* cert, EVP_PKEY* key) { check(X509_sign(cert, key, EVP_sha256()), "certificate signature"); }

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so the text is copied out before the caller's BioPtr
  // frees it.
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string certificate_pem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio) fail("PEM output");
  check(PEM_write_bio_X509(bio.get(), cert), "PEM output");
  return bio_text(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio) fail("PEM output");
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr), "PEM output");
  return bio_text(bio.get());
}

}  // namespace

TestPki make_test_pki(const std::vector<std::string>& names) {
  if (names.empty()) throw std::runtime_error("test PKI: a server certificate needs at least one name");
  KeyPtr ca_key = make_key();
  CertPtr ca = make_certificate(ca_key.get(), "Kestry test authority", 1, nullptr);
  sign(ca.get(), ca_key.get());

  KeyPtr server_key = make_key();
  CertPtr server = make_certificate(server_key.get(), "Kestry test server", 2, ca.get());
  add_alternative_names(server.get(), names);
  sign(server.get(), ca_key.get());

  TestPki pki;
  pki.ca_pem = certificate_pem(ca.get());
  // The server's certificate comes first and its issuer after it, the order in which TLS sends a
  // chain. The authority's private key is not part of the result.
  pki.chain_pem = certificate_pem(server.get()) + pki.ca_pem;
  pki.key_pem = key_pem(server_key.get());
  return pki;
}

}  // namespace ostrel_test_server
