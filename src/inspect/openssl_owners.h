// Owners of OpenSSL objects, each released by its unique_ptr on every path,
// and the mark that keeps OpenSSL's error queue as the caller had it.
#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace zurin::inspect {

template <auto Free>
struct OpensslFree {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, OpensslFree<PKCS7_free>>;
using SignerInfoPtr = std::unique_ptr<PKCS7_SIGNER_INFO, OpensslFree<PKCS7_SIGNER_INFO_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, OpensslFree<CMS_ContentInfo_free>>;
using TstInfoPtr = std::unique_ptr<TS_TST_INFO, OpensslFree<TS_TST_INFO_free>>;
using X509SigPtr = std::unique_ptr<X509_SIG, OpensslFree<X509_SIG_free>>;
using BioPtr = std::unique_ptr<BIO, OpensslFree<BIO_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, OpensslFree<EVP_MD_CTX_free>>;
using StorePtr = std::unique_ptr<X509_STORE, OpensslFree<X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, OpensslFree<X509_STORE_CTX_free>>;
// A stack that borrows its certificates, and one that owns them.
inline void free_stack(STACK_OF(X509) * stack) { sk_X509_free(stack); }
inline void free_owned_stack(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }
using X509StackPtr = std::unique_ptr<STACK_OF(X509), OpensslFree<free_stack>>;
using X509OwnedStackPtr = std::unique_ptr<STACK_OF(X509), OpensslFree<free_owned_stack>>;
inline void free_openssl_buffer(unsigned char* buffer) { OPENSSL_free(buffer); }
using DerPtr = std::unique_ptr<unsigned char, OpensslFree<free_openssl_buffer>>;

// OpenSSL reports parse failures on its thread's error queue. They are ours
// alone: the queue is left as the caller had it.
class ErrorQueueMark {
 public:
  ErrorQueueMark() { ERR_set_mark(); }
  ~ErrorQueueMark() { ERR_pop_to_mark(); }
  ErrorQueueMark(const ErrorQueueMark&) = delete;
  ErrorQueueMark& operator=(const ErrorQueueMark&) = delete;
};

}  // namespace zurin::inspect
