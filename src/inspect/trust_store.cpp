#include "inspect/trust_store.h"

#include <openssl/x509v3.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "inspect/openssl_owners.h"

namespace zurin::inspect {
namespace {

StorePtr load_store(const TrustStore& trust) {
  StorePtr store(X509_STORE_new());
  if (!store) return store;
  if (trust.ca_file.empty() && trust.ca_dir.empty()) {
    if (X509_STORE_set_default_paths(store.get()) != 1) store.reset();
    return store;
  }
  if (!trust.ca_file.empty() && X509_STORE_load_file(store.get(), trust.ca_file.c_str()) != 1) {
    store.reset();
  } else if (!trust.ca_dir.empty() &&
             X509_STORE_load_path(store.get(), trust.ca_dir.c_str()) != 1) {
    store.reset();
  }
  return store;
}

// The store of one trust source, loaded once per thread for all the files
// that the thread checks. Stores are not shared between threads: OpenSSL
// 3.0's lookup of an issuer in a shared store writes to it while other
// threads read it.
class StoreCache {
 public:
  X509_STORE* get(const TrustStore& trust) {
    if (!loaded_ || trust.ca_file != trust_.ca_file || trust.ca_dir != trust_.ca_dir) {
      store_ = load_store(trust);
      trust_ = trust;
      loaded_ = true;
    }
    return store_.get();
  }

 private:
  bool loaded_ = false;
  TrustStore trust_;
  StorePtr store_;  // null when the source does not load: nothing is trusted
};

// Whether a certificate may serve `purpose`: an extended key usage, where
// there is one, names it (or any purpose, for a CA); a key usage, where there
// is one, allows signatures.
bool allows(X509* certificate, KeyPurpose purpose, bool ca) {
  const uint32_t wanted = purpose == KeyPurpose::code_signing ? XKU_CODE_SIGN : XKU_TIMESTAMP;
  const uint32_t usage = X509_get_extended_key_usage(certificate);
  if ((usage & wanted) == 0 && !(ca && (usage & XKU_ANYEKU) != 0)) return false;
  return ca || (X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE) != 0;
}

ChainVerdict verdict_of(int error) {
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return {ChainState::unknown_root, {}};
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return {ChainState::expired, {}};
    case X509_V_ERR_INVALID_PURPOSE: return {ChainState::not_for_code_signing, {}};
    default: return {ChainState::invalid, X509_verify_cert_error_string(error)};
  }
}

}  // namespace

ChainVerdict verify_chain(X509* signer, STACK_OF(X509) * carried, const TrustStore& trust,
                          KeyPurpose purpose, std::time_t at) {
  thread_local StoreCache cache;
  X509_STORE* store = cache.get(trust);
  if (store == nullptr) return {ChainState::invalid, "the trust store does not load"};
  StoreCtxPtr context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), store, signer, carried) != 1) {
    return {ChainState::invalid, "the chain cannot be built"};
  }
  X509_STORE_CTX_set_time(context.get(), 0, at);
  if (X509_verify_cert(context.get()) != 1) {
    return verdict_of(X509_STORE_CTX_get_error(context.get()));
  }
  // Every certificate below the root must allow the purpose, as Windows
  // requires of the whole chain.
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
  const int below_root = sk_X509_num(chain) - 1;
  for (int i = 0; i < below_root; ++i) {
    if (!allows(sk_X509_value(chain, i), purpose, i > 0)) {
      return {ChainState::not_for_code_signing, {}};
    }
  }
  if (below_root == 0 && !allows(signer, purpose, false)) {
    return {ChainState::not_for_code_signing, {}};
  }
  return {ChainState::verified, {}};
}

std::string trust_store_problem(const TrustStore& trust) {
  std::error_code error;
  if (!trust.ca_file.empty() && !std::filesystem::is_regular_file(trust.ca_file, error)) {
    return trust.ca_file + ": the CA file is not a readable file";
  }
  if (!trust.ca_dir.empty() && !std::filesystem::is_directory(trust.ca_dir, error)) {
    return trust.ca_dir + ": the CA folder is not a folder";
  }
  const ErrorQueueMark mark;
  if (!load_store(trust)) {
    return trust.ca_file.empty() ? trust.ca_dir + ": the CA folder does not load"
                                 : trust.ca_file + ": the CA file holds no certificate";
  }
  return {};
}

}  // namespace zurin::inspect
