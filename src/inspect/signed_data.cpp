/*
 * Checks one DER-encoded PKCS#7 signature and reports what it vouches for, leaving the comparison
 * with the real file digest to the caller. The blob is parsed, then a checker reads the signed
 * file digest, finds the signer's certificate, and verifies the signed attributes and the
 * signature over them. Only after that does it look for a countersignature and judge the
 * certificate chain, because the time stamp decides whether an expired certificate gets a second
 * chance. A failed step leaves its reason in the report and ends the check, and what was read
 * before it stays there. OpenSSL objects are held by owning pointers, and what the caller needs is
 * copied out before they go.
 */
#include "inspect/signed_data.h"

#include <openssl/asn1.h>
#include <openssl/cms.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "inspect/openssl_owners.h"
#include "inspect/trust_store.h"

namespace zurin::inspect {
namespace {

// These are matched as dotted text through object_is, so the code does not depend on OpenSSL
// having a NID for them.
constexpr const char* kSpcIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kSpcNestedSignatureOid = "1.3.6.1.4.1.311.2.4.1";
constexpr const char* kRfc3161TimestampOid = "1.3.6.1.4.1.311.3.3.1";

std::string object_text(const ASN1_OBJECT* object) {
  char text[128];
  // OBJ_obj2txt returns the length of the full text even when it had to cut it. The min below
  // keeps the copy inside the buffer: a result of 200 yields the 127 characters that were written.
  const int length = OBJ_obj2txt(text, sizeof text, object, 1);
  if (length <= 0) return {};
  return std::string(text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
}

bool object_is(const ASN1_OBJECT* object, const char* oid) {
  return object != nullptr && object_text(object) == oid;
}

// A view into the string's own buffer, not a copy: it must not be used after the ASN.1 object that
// holds the string is freed.
std::span<const uint8_t> bytes_of(const ASN1_STRING* string) {
  return {ASN1_STRING_get0_data(string), static_cast<std::size_t>(ASN1_STRING_length(string))};
}

// The digest algorithms a file digest may be made with, by the names that
// reports use. MD5 is named so that it can be refused by name.
struct DigestAlgorithm {
  int nid;
  const char* name;
};
constexpr DigestAlgorithm kDigestAlgorithms[] = {
    {NID_md5, "md5"},       {NID_sha1, "sha1"},     {NID_sha224, "sha224"},
    {NID_sha256, "sha256"}, {NID_sha384, "sha384"}, {NID_sha512, "sha512"},
};

// The result points into the static table, so it can be kept without an owner. Null means an
// algorithm outside the table, which the caller may still report by its OID.
const DigestAlgorithm* find_algorithm(const ASN1_OBJECT* object) {
  const int nid = OBJ_obj2nid(object);
  for (const DigestAlgorithm& algorithm : kDigestAlgorithms) {
    if (algorithm.nid == nid) return &algorithm;
  }
  return nullptr;
}

// A name as `openssl x509 -nameopt RFC2253,sep_comma_plus_space` prints it.
std::string name_text(const X509_NAME* name) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || name == nullptr) return {};
  // The RFC 2253 preset already carries a separator choice. Its bits are cleared first, because
  // OR-ing a second choice onto them would give a different value.
  constexpr unsigned long kFlags = (XN_FLAG_RFC2253 & ~XN_FLAG_SEP_MASK) | XN_FLAG_SEP_CPLUS_SPC;
  if (X509_NAME_print_ex(bio.get(), name, 0, kFlags) < 0) return {};
  std::string text;
  char chunk[256];
  for (int n; (n = BIO_read(bio.get(), chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

std::optional<std::time_t> time_of(const ASN1_TIME* time) {
  std::tm parts{};
  // The null test has to come first: ASN1_TIME_to_tm takes null to mean the current time, so a
  // missing time would otherwise look like a stamp made now.
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  // The parts are in UTC, so timegm is used; mktime would shift the result by the machine's time
  // zone.
  return timegm(&parts);
}

// UTC text for the report, such as 1970-01-01T00:00:00Z for time 0; empty when the time cannot be
// expressed.
std::string iso_time(std::time_t time) {
  std::tm parts{};
  char text[32];
  if (gmtime_r(&time, &parts) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
    return {};
  }
  return text;
}

// The contents octets of one DER SEQUENCE at the start of `der`, of definite
// length inside `der`; `rest` receives what follows the element.
bool der_sequence(std::span<const uint8_t> der, std::span<const uint8_t>& contents,
                  std::span<const uint8_t>& rest) {
  // The upper bound guards the cast to long that ASN1_get_object needs for its length argument.
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return false;
  const unsigned char* p = der.data();
  long length = 0;
  int tag = 0, tag_class = 0;
  const int flags = ASN1_get_object(&p, &length, &tag, &tag_class, static_cast<long>(der.size()));
  // 0x80: an error; 0x21: constructed with an indefinite length.
  if ((flags & 0x80) != 0 || flags == 0x21 || (flags & V_ASN1_CONSTRUCTED) == 0) return false;
  if (tag != V_ASN1_SEQUENCE || tag_class != V_ASN1_UNIVERSAL) return false;
  // ASN1_get_object has moved p past the tag and length, so the distance is the header's size. For
  // the bytes 30 03 02 01 05 the header is 2, the size 3, contents are the last three bytes and
  // rest is empty.
  const auto header = static_cast<std::size_t>(p - der.data());
  const auto size = static_cast<std::size_t>(length);
  // Written as a subtraction so that a huge size cannot overflow a sum; the first test keeps the
  // subtraction from going below zero.
  if (header > der.size() || size > der.size() - header) return false;
  contents = der.subspan(header, size);
  rest = der.subspan(header + size);
  return true;
}

// The lengths are compared before the bytes, so a shortened digest does not match on its prefix
// and memcmp stays inside both buffers. A null expected digest, as from a missing attribute, is a
// mismatch.
bool digest_matches(const EVP_MD* md, std::span<const uint8_t> data,
                    const ASN1_OCTET_STRING* expected) {
  std::array<uint8_t, EVP_MAX_MD_SIZE> value{};
  unsigned int size = 0;
  return expected != nullptr &&
         EVP_Digest(data.data(), data.size(), value.data(), &size, md, nullptr) == 1 &&
         static_cast<unsigned int>(ASN1_STRING_length(expected)) == size &&
         std::memcmp(ASN1_STRING_get0_data(expected), value.data(), size) == 0;
}

// A SignerInfo's certificate among those carried, found by issuer and serial.
X509* certificate_of(PKCS7_SIGNER_INFO* signer_info, STACK_OF(X509) * carried) {
  if (signer_info->issuer_and_serial == nullptr) return nullptr;
  return X509_find_by_issuer_and_serial(carried, signer_info->issuer_and_serial->issuer,
                                        signer_info->issuer_and_serial->serial);
}

// What a SignerInfo's signed attributes vouch for: that `content` has the
// digest of their messageDigest (and, when given, that their contentType is
// `content_type`), under a signature of `signer` over their DER as a SET OF.
// Returns why not, or "".
std::string check_signed_attributes(PKCS7_SIGNER_INFO* signer_info, X509* signer,
                                    std::span<const uint8_t> content,
                                    const ASN1_OBJECT* content_type) {
  // The steps form a chain: the attributes are tied to the content by its digest, and the
  // signature then covers the attributes. Dropping either one would leave the content unsigned.
  const EVP_MD* md = EVP_get_digestbyobj(signer_info->digest_alg->algorithm);
  if (md == nullptr) return "the signer's digest algorithm is not supported";
  // PKCS#7 allows a signature made directly over the content when there are no attributes; that
  // form is refused here. The count is -1 for a null stack, so absent and empty attributes both
  // end here.
  if (sk_X509_ATTRIBUTE_num(signer_info->auth_attr) <= 0) {
    return "the signer has no signed attributes";
  }
  if (content_type != nullptr) {
    const ASN1_TYPE* type = PKCS7_get_signed_attribute(signer_info, NID_pkcs9_contentType);
    if (type == nullptr || type->type != V_ASN1_OBJECT ||
        OBJ_cmp(type->value.object, content_type) != 0) {
      return "the contentType attribute does not name the signed content";
    }
  }
  if (!digest_matches(md, content, PKCS7_digest_from_attributes(signer_info->auth_attr))) {
    return "the messageDigest attribute does not match the signed content";
  }
  // Inside the SignerInfo the attributes carry a context tag, but the signature is made over them
  // with the SET OF tag, so they are encoded anew. PKCS7_ATTR_VERIFY keeps the order in which they
  // were parsed; sorting them could change the bytes and break a good signature.
  unsigned char* encoded = nullptr;
  const int encoded_size = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signer_info->auth_attr),
                                         &encoded, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
  // Takes the buffer before the result is tested, so that it is freed on every return below.
  const DerPtr encoded_owner(encoded);
  EVP_PKEY* key = X509_get0_pubkey(signer);
  const MdCtxPtr context(EVP_MD_CTX_new());
  const std::span<const uint8_t> value = bytes_of(signer_info->enc_digest);
  // The order matters: the size, key and context are tested before OpenSSL uses them, and a size
  // of 0 or less must not reach the cast to size_t.
  if (encoded_size <= 0 || key == nullptr || !context ||
      EVP_DigestVerifyInit(context.get(), nullptr, md, nullptr, key) != 1 ||
      EVP_DigestVerify(context.get(), value.data(), value.size(), encoded,
                       static_cast<std::size_t>(encoded_size)) != 1) {
    return "the signature over the signed attributes does not verify";
  }
  return {};
}

// A time stamp over a signature: when it was made, and whether its signer
// chains to a root of the store for time stamping.
struct Countersignature {
  std::time_t time = 0;
  // False does not discard the stamp: its time is still reported, but check_chain will not use it
  // to excuse an expired certificate.
  bool chain_verified = false;
};

// Authenticode's own countersignature: a SignerInfo whose messageDigest is
// the digest of the signature value, with a signingTime.
std::optional<Countersignature> authenticode_countersignature(const ASN1_STRING* value,
                                                              PKCS7_SIGNER_INFO* signed_info,
                                                              STACK_OF(X509) * carried,
                                                              const AuthenticodeOptions& options) {
  // The d2i functions advance the pointer they are given, so a local copy is passed and the
  // attribute's own pointer stays put.
  const unsigned char* p = ASN1_STRING_get0_data(value);
  const SignerInfoPtr counter(d2i_PKCS7_SIGNER_INFO(nullptr, &p, ASN1_STRING_length(value)));
  if (!counter) return std::nullopt;
  X509* signer = certificate_of(counter.get(), carried);
  // The content checked is the outer signature's value, which ties this stamp to that one
  // signature: a stamp copied from another signature fails on the messageDigest. No content type
  // is passed, so contentType is not examined.
  if (signer == nullptr ||
      !check_signed_attributes(counter.get(), signer, bytes_of(signed_info->enc_digest), nullptr)
           .empty()) {
    return std::nullopt;
  }
  const ASN1_TYPE* signing_time = PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_signingTime);
  // The type must be known before the union member is read. Both accepted kinds are ASN1_STRINGs
  // that record their own type, so utctime below serves for a GeneralizedTime as well.
  if (signing_time == nullptr ||
      (signing_time->type != V_ASN1_UTCTIME && signing_time->type != V_ASN1_GENERALIZEDTIME)) {
    return std::nullopt;
  }
  const std::optional<std::time_t> time = time_of(signing_time->value.utctime);
  if (!time) return std::nullopt;
  // The stamping certificate is judged at the stamp's own time, so its expiry since then does not
  // spoil the stamp.
  const ChainVerdict chain =
      verify_chain(signer, carried, options.trust, KeyPurpose::time_stamping, *time);
  return Countersignature{*time, chain.state == ChainState::verified};
}

// An RFC 3161 time-stamp token: a CMS SignedData of a TSTInfo whose message
// imprint is the digest of the signature value. Tokens carry certificate
// choices that PKCS#7 cannot read, so they are read as CMS; CMS_verify checks
// the signed attributes and the signature, the chain is checked here at the
// token's own time.
std::optional<Countersignature> rfc3161_countersignature(const ASN1_STRING* value,
                                                         PKCS7_SIGNER_INFO* signed_info,
                                                         const AuthenticodeOptions& options) {
  const unsigned char* p = ASN1_STRING_get0_data(value);
  const CmsPtr token(d2i_CMS_ContentInfo(nullptr, &p, ASN1_STRING_length(value)));
  if (!token || OBJ_obj2nid(CMS_get0_type(token.get())) != NID_pkcs7_signed ||
      OBJ_obj2nid(CMS_get0_eContentType(token.get())) != NID_id_smime_ct_TSTInfo) {
    return std::nullopt;
  }
  const BioPtr content(BIO_new(BIO_s_mem()));
  // CMS_verify also writes the signed TSTInfo into content, which is what gets parsed below.
  // CMS_BINARY keeps those bytes from being treated as text, and CMS_NO_SIGNER_CERT_VERIFY leaves
  // the chain to verify_chain.
  if (!content || CMS_verify(token.get(), nullptr, nullptr, nullptr, content.get(),
                             CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
    return std::nullopt;
  }
  // The signers are known only once CMS_verify has succeeded, so this cannot move above it. The
  // certificates in this stack still belong to the token, whereas CMS_get1_certs below hands out
  // references of its own, hence the two owner types.
  const X509StackPtr signers(CMS_get0_signers(token.get()));
  if (!signers || sk_X509_num(signers.get()) != 1) return std::nullopt;
  char* tst_data = nullptr;
  // tst_data points into the BIO's memory, so content must live until the TSTInfo has been parsed.
  const long tst_size = BIO_get_mem_data(content.get(), &tst_data);
  const auto* q = reinterpret_cast<const unsigned char*>(tst_data);
  const TstInfoPtr tst(d2i_TS_TST_INFO(nullptr, &q, tst_size));
  if (!tst) return std::nullopt;
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(tst.get());
  const EVP_MD* imprint_md = EVP_get_digestbyobj(TS_MSG_IMPRINT_get_algo(imprint)->algorithm);
  // This ties the token to the outer signature. CMS_verify alone shows only that the token is
  // intact, not which signature it stamps.
  if (imprint_md == nullptr || !digest_matches(imprint_md, bytes_of(signed_info->enc_digest),
                                               TS_MSG_IMPRINT_get_msg(imprint))) {
    return std::nullopt;
  }
  const std::optional<std::time_t> time = time_of(TS_TST_INFO_get_time(tst.get()));
  if (!time) return std::nullopt;
  // The chain is built from the certificates in the token, not from those carried by the outer
  // signature.
  const X509OwnedStackPtr carried(CMS_get1_certs(token.get()));
  const ChainVerdict chain = verify_chain(sk_X509_value(signers.get(), 0), carried.get(),
                                          options.trust, KeyPurpose::time_stamping, *time);
  return Countersignature{*time, chain.state == ChainState::verified};
}

// The first countersignature whose signature verifies, preferring one whose
// chain verifies too.
std::optional<Countersignature> find_countersignature(PKCS7_SIGNER_INFO* signer_info,
                                                      STACK_OF(X509) * carried,
                                                      const AuthenticodeOptions& options) {
  std::optional<Countersignature> found;
  STACK_OF(X509_ATTRIBUTE)* attributes = signer_info->unauth_attr;
  // Unsigned attributes lie outside the signer's signature, so a value counts only after its own
  // signature has verified. Values that fail are passed over and do not fail the outer signature.
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    const ASN1_OBJECT* type = X509_ATTRIBUTE_get0_object(attribute);
    const bool authenticode = OBJ_obj2nid(type) == NID_pkcs9_countersignature;
    if (!authenticode && !object_is(type, kRfc3161TimestampOid)) continue;
    for (int v = 0; v < X509_ATTRIBUTE_count(attribute); ++v) {
      const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
      if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) {
        continue;
      }
      std::optional<Countersignature> counter =
          authenticode
              ? authenticode_countersignature(value->value.sequence, signer_info, carried, options)
              : rfc3161_countersignature(value->value.sequence, signer_info, options);
      // A later stamp replaces an earlier one only when it adds a verified chain. With stamps A
      // (chain fails), B (verifies) and C (verifies), A is taken, B replaces it and C is ignored.
      if (counter && (!found || (counter->chain_verified && !found->chain_verified))) {
        found = counter;
      }
    }
  }
  return found;
}

std::vector<std::optional<std::vector<uint8_t>>> nested_signatures(PKCS7_SIGNER_INFO* signer_info) {
  std::vector<std::optional<std::vector<uint8_t>>> nested;
  STACK_OF(X509_ATTRIBUTE)* attributes = signer_info->unauth_attr;
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    if (!object_is(X509_ATTRIBUTE_get0_object(attribute), kSpcNestedSignatureOid)) continue;
    for (int v = 0; v < X509_ATTRIBUTE_count(attribute); ++v) {
      const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
      if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) {
        // An unreadable value still takes a place in the list, so the caller can tell a broken
        // nested signature from none at all.
        nested.emplace_back();
      } else {
        const std::span<const uint8_t> der = bytes_of(value->value.sequence);
        // The bytes are copied because the list outlives the parsed PKCS#7 object.
        nested.emplace_back(std::vector<uint8_t>(der.begin(), der.end()));
      }
    }
  }
  return nested;
}

// Carries one check from start to end, writing through references into the caller's
// SignedDataCheck, which must outlive it. read_file_digest sets the algorithm and digest that
// check then uses, so it has to run first.
class SignedDataChecker {
 public:
  SignedDataChecker(const AuthenticodeOptions& options, SignedDataCheck& out)
      : options_(options), out_(out), report_(out.report) {}

  // Fills in the report; true when all but the file digest verified.
  bool check(PKCS7* p7, bool nested);

 private:
  // Returns false so that a failing step can be written as one return statement. The state is left
  // alone, since check_signed_data has already set it to damaged.
  bool fail(std::string reason) {
    report_.reason = std::move(reason);
    return false;
  }
  bool read_file_digest(std::span<const uint8_t> digest_info);
  void check_chain(X509* signer, PKCS7_SIGNER_INFO* signer_info, STACK_OF(X509) * carried);

  const AuthenticodeOptions& options_;
  SignedDataCheck& out_;
  SignatureReport& report_;
  const DigestAlgorithm* algorithm_ = nullptr;
  // Points into digest_info_, which must be kept for as long as this is read.
  const ASN1_OCTET_STRING* file_digest_ = nullptr;
  X509SigPtr digest_info_;
};

// DigestInfo ::= SEQUENCE { digestAlgorithm, digest OCTET STRING }: the
// digest of the file that the signature vouches for.
bool SignedDataChecker::read_file_digest(std::span<const uint8_t> digest_info) {
  if (digest_info.empty() || digest_info.size() > static_cast<std::size_t>(LONG_MAX)) {
    return fail("the SpcIndirectDataContent does not parse");
  }
  const unsigned char* p = digest_info.data();
  digest_info_.reset(d2i_X509_SIG(nullptr, &p, static_cast<long>(digest_info.size())));
  if (!digest_info_) return fail("the file digest of the SpcIndirectDataContent does not parse");
  const X509_ALGOR* algorithm = nullptr;
  X509_SIG_get0(digest_info_.get(), &algorithm, &file_digest_);
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  // An unknown algorithm is not a failure yet: check goes on to read the signer's names, so the
  // report has them when it refuses the algorithm. Until then digest_algorithm holds the OID in
  // place of a name.
  algorithm_ = find_algorithm(object);
  report_.digest_algorithm = algorithm_ != nullptr ? algorithm_->name : object_text(object);
  return true;
}

bool SignedDataChecker::check(PKCS7* p7, bool nested) {
  if (!PKCS7_type_is_signed(p7) || p7->d.sign == nullptr) {
    return fail("the PKCS#7 blob is not a SignedData");
  }
  PKCS7_SIGNED* signed_data = p7->d.sign;
  const PKCS7* contents = signed_data->contents;
  if (contents == nullptr || !object_is(contents->type, kSpcIndirectDataOid)) {
    return fail("the signed content is not an SpcIndirectDataContent");
  }
  // OpenSSL has no PKCS#7 structure for this content type, so it keeps the content as a generic
  // ASN1_TYPE in d.other.
  const ASN1_TYPE* content = contents->d.other;
  if (content == nullptr || content->type != V_ASN1_SEQUENCE ||
      content->value.sequence == nullptr) {
    return fail("the SpcIndirectDataContent is missing");
  }
  // SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
  //                                       messageDigest DigestInfo }
  // The messageDigest attribute is the digest of the contents octets of this
  // SEQUENCE, without its own tag and length.
  std::span<const uint8_t> content_octets, rest, data_octets, digest_info;
  // The first call opens the outer SEQUENCE. The second steps over its first element, so what
  // follows, the DigestInfo, lands in digest_info: for contents made of elements A and B,
  // data_octets is the inside of A and digest_info is B with its header.
  if (!der_sequence(bytes_of(content->value.sequence), content_octets, rest) ||
      !der_sequence(content_octets, data_octets, digest_info)) {
    return fail("the SpcIndirectDataContent does not parse");
  }
  if (!read_file_digest(digest_info)) return false;

  const int signers = sk_PKCS7_SIGNER_INFO_num(signed_data->signer_info);
  if (signers != 1)
    return fail("the signature has " + std::to_string(signers) + " signers, not one");
  PKCS7_SIGNER_INFO* signer_info = sk_PKCS7_SIGNER_INFO_value(signed_data->signer_info, 0);
  // Collected before the checks that may still fail, so nested signatures are listed even when
  // this one is refused later. A nested signature's own nested ones are not collected, which keeps
  // the nesting to one level.
  if (!nested) out_.nested = nested_signatures(signer_info);
  X509* signer = certificate_of(signer_info, signed_data->cert);
  if (signer == nullptr) return fail("the signer's certificate is not in the signature");
  report_.subject = name_text(X509_get_subject_name(signer));
  report_.issuer = name_text(X509_get_issuer_name(signer));

  if (algorithm_ == nullptr) {
    return fail("the file digest algorithm " + report_.digest_algorithm + " is not supported");
  }
  // MD5 is in the table, so it gets this far and is refused by name; SHA-1 passes and is only
  // marked weak below.
  if (algorithm_->nid == NID_md5) return fail("the file digest algorithm md5 is broken");
  const EVP_MD* file_md = EVP_get_digestbynid(algorithm_->nid);
  if (file_md == nullptr) {
    return fail("the file digest algorithm " + report_.digest_algorithm + " is not available");
  }
  const auto digest_size = static_cast<std::size_t>(EVP_MD_get_size(file_md));
  const auto signed_size = static_cast<std::size_t>(ASN1_STRING_length(file_digest_));
  // Besides catching a wrong length, this bounds the memcpy at the end. A 20-byte digest labelled
  // sha256 gives "has 20 bytes where sha256 has 32".
  if (signed_size != digest_size || digest_size > out_.expected.size()) {
    return fail("the signed file digest has " + std::to_string(signed_size) + " bytes where " +
                report_.digest_algorithm + " has " + std::to_string(digest_size));
  }
  // content_octets leaves out the outer tag and length; passing the whole SEQUENCE would make the
  // messageDigest comparison fail.
  if (std::string why =
          check_signed_attributes(signer_info, signer, content_octets, contents->type);
      !why.empty()) {
    return fail(std::move(why));
  }
  report_.weak_digest = algorithm_->nid == NID_sha1;
  // The chain's outcome goes into the report and does not change the return value: a signature
  // with an unknown root still returns true and awaits its file digest.
  check_chain(signer, signer_info, signed_data->cert);
  out_.digest_nid = algorithm_->nid;
  // Copied because file_digest_ is freed with this checker, while the caller compares the digest
  // later.
  std::memcpy(out_.expected.data(), ASN1_STRING_get0_data(file_digest_), digest_size);
  out_.expected_size = digest_size;
  return true;
}

// The chain is checked at the current time; a signing certificate that has
// expired since is checked again at the time of a countersignature whose own
// chain verifies, as Windows does.
void SignedDataChecker::check_chain(X509* signer, PKCS7_SIGNER_INFO* signer_info,
                                    STACK_OF(X509) * carried) {
  const std::optional<Countersignature> counter =
      find_countersignature(signer_info, carried, options_);
  if (counter) {
    report_.timestamp = iso_time(counter->time);
    report_.timestamp_verified = counter->chain_verified;
  }
  // A time set in the options replaces the clock, which makes results repeatable.
  const std::time_t now = options_.now.value_or(std::time(nullptr));
  ChainVerdict verdict =
      verify_chain(signer, carried, options_.trust, KeyPurpose::code_signing, now);
  // Only an expired verdict earns a second try; an unknown root or wrong purpose stands whatever
  // the stamp says. For a certificate valid in years 1 to 3, stamped in year 2 and checked in year
  // 5, the first verdict is expired and the second is made as of year 2.
  if (verdict.state == ChainState::expired && counter && counter->chain_verified) {
    verdict =
        verify_chain(signer, carried, options_.trust, KeyPurpose::code_signing, counter->time);
  }
  report_.chain = verdict.state;
  report_.chain_reason = std::move(verdict.reason);
}

}  // namespace

SignedDataCheck check_signed_data(std::span<const uint8_t> der, bool nested,
                                  const AuthenticodeOptions& options) {
  SignedDataCheck out;
  out.report.nested = nested;
  // Set in advance so that every early return reports a damaged signature, with only the reason
  // left to fill in.
  out.report.state = SignatureState::damaged;
  if (der.size() > static_cast<std::size_t>(LONG_MAX)) {
    out.report.reason = "the PKCS#7 SignedData is too large";
    return out;
  }
  const unsigned char* p = der.data();
  const Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!p7) {
    out.report.reason = "the PKCS#7 SignedData does not parse";
    return out;
  }
  // d2i_PKCS7 leaves p just after the element it read. If that took 96 bytes of a 100-byte span, 4
  // bytes remain and the signature is refused.
  if (p != der.data() + der.size()) {
    out.report.reason = "data after the signature inside its PKCS#7 SignedData";
    return out;
  }
  SignedDataChecker checker(options, out);
  if (checker.check(p7.get(), nested)) {
    out.awaits_digest = true;
    out.report.state = SignatureState::unsigned_file;  // decided by the file digest
  }
  return out;
}

}  // namespace zurin::inspect
