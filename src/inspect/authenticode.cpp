// Authenticode signatures of PE files: the certificate table, the PKCS#7
// SignedData in each of its entries, and the digest of the file that the
// signature covers.
//
// The digest covers every byte of the file but three ranges: the optional
// header's CheckSum (4 bytes), the security data-directory entry (8 bytes)
// and the certificate table itself. Signing tools place the table last and
// pad the file to 8 bytes before it, so the padding is part of the file and
// hashed as such; bytes after the table, where a file has any, are hashed too.
//
// Nothing here throws or aborts on a hostile input: every failure becomes a
// damaged report with one reason. The only exception that can leave is
// std::bad_alloc from the standard containers.
#include "inspect/authenticode.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zurin::inspect {

namespace {

// Owners of OpenSSL objects: each is released by its unique_ptr on every path.
template <auto Free>
struct OpensslFree {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, OpensslFree<PKCS7_free>>;
using X509SigPtr = std::unique_ptr<X509_SIG, OpensslFree<X509_SIG_free>>;
using BioPtr = std::unique_ptr<BIO, OpensslFree<BIO_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, OpensslFree<EVP_MD_CTX_free>>;
using StorePtr = std::unique_ptr<X509_STORE, OpensslFree<X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, OpensslFree<X509_STORE_CTX_free>>;
void free_openssl_buffer(unsigned char* buffer) { OPENSSL_free(buffer); }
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

// WIN_CERTIFICATE: the header of each entry of the certificate table, little
// endian. dwLength counts the header; entries start on 8-byte boundaries.
struct WinCertificateHeader {
  uint32_t length;
  uint16_t revision;
  uint16_t certificate_type;
};
static_assert(sizeof(WinCertificateHeader) == 8);
static_assert(offsetof(WinCertificateHeader, length) == 0);
static_assert(offsetof(WinCertificateHeader, revision) == 4);
static_assert(offsetof(WinCertificateHeader, certificate_type) == 6);
constexpr uint16_t kWinCertRevision2 = 0x0200;
constexpr uint16_t kWinCertTypePkcsSignedData = 0x0002;
constexpr uint64_t kWinCertAlignment = 8;

constexpr const char* kSpcIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kSpcNestedSignatureOid = "1.3.6.1.4.1.311.2.4.1";

// A certificate table holds one signature, now and then a few; a table with
// more is read up to this many and reported as damaged beyond them, which
// bounds the digests that one file costs.
constexpr std::size_t kMaxSignatures = 16;

// The one place where the table's bytes are read: a header is taken only when
// all of it lies inside the table.
bool read_header(std::span<const uint8_t> table, uint64_t offset, WinCertificateHeader& header) {
  if (offset > table.size() || table.size() - offset < sizeof header) return false;
  const uint8_t* p = table.data() + offset;
  header.length = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                  static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  header.revision = static_cast<uint16_t>(p[4] | p[5] << 8);
  header.certificate_type = static_cast<uint16_t>(p[6] | p[7] << 8);
  return true;
}

std::string hex16(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

std::string object_text(const ASN1_OBJECT* object) {
  char text[128];
  const int length = OBJ_obj2txt(text, sizeof text, object, 1);
  if (length <= 0) return {};
  return std::string(text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
}

bool object_is(const ASN1_OBJECT* object, const char* oid) {
  return object != nullptr && object_text(object) == oid;
}

// The digest algorithms a file digest may be made with, by the names that
// reports use.
struct DigestAlgorithm {
  int nid;
  const char* name;
};
constexpr DigestAlgorithm kDigestAlgorithms[] = {
    {NID_md5, "md5"},       {NID_sha1, "sha1"},     {NID_sha224, "sha224"},
    {NID_sha256, "sha256"}, {NID_sha384, "sha384"}, {NID_sha512, "sha512"},
};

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
  constexpr unsigned long kFlags = (XN_FLAG_RFC2253 & ~XN_FLAG_SEP_MASK) | XN_FLAG_SEP_CPLUS_SPC;
  if (X509_NAME_print_ex(bio.get(), name, 0, kFlags) < 0) return {};
  std::string text;
  char chunk[256];
  for (int n; (n = BIO_read(bio.get(), chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

// The contents octets of one DER element at the start of `der`: the tag must
// be `tag`, universal and constructed, with a definite length inside `der`.
// `rest` receives what follows the element.
bool der_element(std::span<const uint8_t> der, int tag, std::span<const uint8_t>& contents,
                 std::span<const uint8_t>& rest) {
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return false;
  const unsigned char* p = der.data();
  long length = 0;
  int found_tag = 0, found_class = 0;
  const int flags =
      ASN1_get_object(&p, &length, &found_tag, &found_class, static_cast<long>(der.size()));
  // 0x80: an error; 0x21: constructed with an indefinite length.
  if ((flags & 0x80) != 0 || flags == 0x21 || (flags & V_ASN1_CONSTRUCTED) == 0) return false;
  if (found_tag != tag || found_class != V_ASN1_UNIVERSAL) return false;
  const auto header = static_cast<std::size_t>(p - der.data());
  const auto size = static_cast<std::size_t>(length);
  if (header > der.size() || size > der.size() - header) return false;
  contents = der.subspan(header, size);
  rest = der.subspan(header + size);
  return true;
}

// One signature being checked: its report, and what the file's digest must be.
struct Signature {
  SignatureReport report;
  bool awaits_digest = false;  // parsed and verified; the file digest decides
  int stream = -1;             // index into State::streams
  std::array<uint8_t, EVP_MAX_MD_SIZE> expected{};
  std::size_t expected_size = 0;
};

// The Authenticode digest of the file with one algorithm.
struct DigestStream {
  int nid = 0;
  MdCtxPtr context;
  std::array<uint8_t, EVP_MAX_MD_SIZE> value{};
  unsigned int value_size = 0;
  bool ok = false;  // every update and the final step succeeded
};

// The CA file of --ca-file, loaded once per thread for all the files that the
// thread checks. Stores are not shared between threads: OpenSSL 3.0's lookup
// of an issuer in a shared store writes to it while other threads read it.
class StoreCache {
 public:
  X509_STORE* get(const std::string& path) {
    if (!loaded_ || path != path_) {
      StorePtr store(X509_STORE_new());
      if (store && X509_STORE_load_file(store.get(), path.c_str()) != 1) store.reset();
      store_ = std::move(store);
      path_ = path;
      loaded_ = true;
    }
    return store_.get();
  }

 private:
  bool loaded_ = false;
  std::string path_;
  StorePtr store_;  // null when the file does not load: nothing is trusted
};

// The signer's chain up to a root of the CA file, with the certificates the
// signature carries as intermediates. A signer whose certificate restricts
// its use must allow code signing. The chain is checked at the current time:
// countersignatures (timestamps) are not read.
bool chain_trusted(X509* signer, STACK_OF(X509) * carried, const std::string& ca_file) {
  thread_local StoreCache cache;
  X509_STORE* store = cache.get(ca_file);
  if (store == nullptr) return false;
  StoreCtxPtr context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), store, signer, carried) != 1) return false;
  if (X509_verify_cert(context.get()) != 1) return false;
  return (X509_get_extended_key_usage(signer) & (XKU_CODE_SIGN | XKU_ANYEKU)) != 0;
}

}  // namespace

const char* signature_state_name(SignatureState state) {
  switch (state) {
    case SignatureState::unsigned_file:
      return "unsigned";
    case SignatureState::intact:
      return "intact";
    case SignatureState::file_changed:
      return "file changed";
    case SignatureState::damaged:
      return "damaged";
  }
  return "damaged";
}

struct AuthenticodeCheck::State {
  AuthenticodeLayout layout;
  AuthenticodeOptions options;
  std::vector<Signature> signatures;
  std::vector<DigestStream> streams;
  // The ranges the digest leaves out, [begin, end), sorted and apart.
  std::vector<std::pair<uint64_t, uint64_t>> excluded;
  uint64_t next_offset = 0;
  bool out_of_order = false;
  uint64_t out_of_order_offset = 0;
  bool finished = false;
  bool capped = false;  // kMaxSignatures were read; the rest are not
  std::vector<SignatureReport> reports;

  void add_damaged(std::string reason, bool nested = false) {
    Signature signature;
    signature.report.state = SignatureState::damaged;
    signature.report.nested = nested;
    signature.report.reason = std::move(reason);
    signatures.push_back(std::move(signature));
  }

  // Whether one more signature may be read; the first refusal is reported,
  // as one damaged report after the others.
  bool room_for_one_more(bool nested) {
    if (signatures.size() < kMaxSignatures) return true;
    if (!capped) {
      add_damaged(
          "more than " + std::to_string(kMaxSignatures) + " signatures: the rest are not read",
          nested);
    }
    capped = true;
    return false;
  }

  std::string layout_problem() const;
  void walk_table(std::span<const uint8_t> table);
  void read_signed_data(std::span<const uint8_t> der, bool nested);
  void read_nested(PKCS7_SIGNER_INFO* signer_info);
  bool verify(PKCS7* p7, Signature& signature);
  int stream_for(int nid);
  void hash(std::span<const uint8_t> bytes);
};

// The excluded ranges must lie inside the file, in the order the PE headers
// have them, the table after both header fields.
std::string AuthenticodeCheck::State::layout_problem() const {
  const AuthenticodeLayout& l = layout;
  const uint64_t size = l.file_size;
  if (l.checksum_offset > size || size - l.checksum_offset < 4 || l.security_entry_offset > size ||
      size - l.security_entry_offset < 8) {
    return "the CheckSum or security directory entry lies outside the file";
  }
  if (l.security_entry_offset < l.checksum_offset + 4) {
    return "the security directory entry lies before the CheckSum field";
  }
  if (l.cert_table_offset > size || size - l.cert_table_offset < l.cert_table_size) {
    return "the certificate table (offset " + std::to_string(l.cert_table_offset) + ", " +
           std::to_string(l.cert_table_size) + " bytes) runs past the end of the file (" +
           std::to_string(size) + " bytes)";
  }
  if (l.cert_table_offset < l.security_entry_offset + 8) {
    return "the certificate table overlaps the PE headers";
  }
  return {};
}

void AuthenticodeCheck::State::walk_table(std::span<const uint8_t> table) {
  uint64_t offset = 0;
  while (offset < table.size()) {
    const std::string where = "certificate table entry at offset " + std::to_string(offset);
    WinCertificateHeader header{};
    if (!read_header(table, offset, header)) {
      // Zero bytes short of a header are padding to the table's end.
      if (std::all_of(table.begin() + static_cast<std::ptrdiff_t>(offset), table.end(),
                      [](uint8_t b) { return b == 0; })) {
        break;
      }
      add_damaged(where + ": only " + std::to_string(table.size() - offset) +
                  " bytes are left for its header");
      return;
    }
    if (header.length < sizeof header) {
      add_damaged(where + ": its length " + std::to_string(header.length) +
                  " is shorter than its header");
      return;
    }
    if (header.length > table.size() - offset) {
      add_damaged(where + ": its length " + std::to_string(header.length) +
                  " runs past the table's " + std::to_string(table.size()) + " bytes");
      return;
    }
    if (!room_for_one_more(false)) return;
    if (header.revision != kWinCertRevision2 ||
        header.certificate_type != kWinCertTypePkcsSignedData) {
      add_damaged(where + ": revision " + hex16(header.revision) + ", type " +
                  hex16(header.certificate_type) + " is not an Authenticode PKCS#7 signature");
    } else {
      read_signed_data(table.subspan(offset + sizeof header, header.length - sizeof header), false);
      if (capped) return;
    }
    offset +=
        (uint64_t{header.length} + kWinCertAlignment - 1) / kWinCertAlignment * kWinCertAlignment;
  }
  if (signatures.empty()) add_damaged("the certificate table holds no entry");
}

void AuthenticodeCheck::State::read_signed_data(std::span<const uint8_t> der, bool nested) {
  if (der.size() > static_cast<std::size_t>(LONG_MAX)) {
    add_damaged("the PKCS#7 SignedData is too large", nested);
    return;
  }
  const unsigned char* p = der.data();
  Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!p7) {
    add_damaged("the PKCS#7 SignedData does not parse", nested);
    return;
  }
  Signature signature;
  signature.report.nested = nested;
  if (verify(p7.get(), signature)) {
    signature.awaits_digest = true;
  } else {
    signature.report.state = SignatureState::damaged;
  }
  signatures.push_back(std::move(signature));
  // Signatures nested in a nested one are not followed: signing tools put
  // every further signature in the first one's unsigned attributes.
  if (!nested && PKCS7_type_is_signed(p7.get()) && p7->d.sign != nullptr &&
      sk_PKCS7_SIGNER_INFO_num(p7->d.sign->signer_info) == 1) {
    read_nested(sk_PKCS7_SIGNER_INFO_value(p7->d.sign->signer_info, 0));
  }
}

void AuthenticodeCheck::State::read_nested(PKCS7_SIGNER_INFO* signer_info) {
  STACK_OF(X509_ATTRIBUTE)* attributes = signer_info->unauth_attr;
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    if (!object_is(X509_ATTRIBUTE_get0_object(attribute), kSpcNestedSignatureOid)) continue;
    for (int v = 0; v < X509_ATTRIBUTE_count(attribute); ++v) {
      if (!room_for_one_more(true)) return;
      const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
      if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) {
        add_damaged("a nested signature is not a PKCS#7 ContentInfo", true);
        continue;
      }
      const ASN1_STRING* sequence = value->value.sequence;
      read_signed_data(
          {ASN1_STRING_get0_data(sequence), static_cast<std::size_t>(ASN1_STRING_length(sequence))},
          true);
    }
  }
}

// Checks everything a signature says that does not depend on the file's
// bytes: the SignedData's form, the signer and its certificate, the signed
// attributes against the content, and the signature over those attributes.
// Fills in what the report can say and, on success, the expected digest.
bool AuthenticodeCheck::State::verify(PKCS7* p7, Signature& signature) {
  SignatureReport& report = signature.report;
  auto fail = [&report](std::string reason) {
    report.reason = std::move(reason);
    return false;
  };
  if (!PKCS7_type_is_signed(p7) || p7->d.sign == nullptr)
    return fail("the PKCS#7 blob is not a SignedData");
  PKCS7_SIGNED* signed_data = p7->d.sign;
  const PKCS7* contents = signed_data->contents;
  if (contents == nullptr || !object_is(contents->type, kSpcIndirectDataOid)) {
    return fail("the signed content is not an SpcIndirectDataContent");
  }
  const ASN1_TYPE* content = contents->d.other;
  if (content == nullptr || content->type != V_ASN1_SEQUENCE ||
      content->value.sequence == nullptr) {
    return fail("the SpcIndirectDataContent is missing");
  }
  const std::span<const uint8_t> content_der(
      ASN1_STRING_get0_data(content->value.sequence),
      static_cast<std::size_t>(ASN1_STRING_length(content->value.sequence)));

  // SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
  //                                       messageDigest DigestInfo }
  // The messageDigest attribute is the digest of the contents octets of this
  // SEQUENCE, without its own tag and length.
  std::span<const uint8_t> content_octets, rest, data_octets, digest_info;
  if (!der_element(content_der, V_ASN1_SEQUENCE, content_octets, rest) ||
      !der_element(content_octets, V_ASN1_SEQUENCE, data_octets, digest_info) ||
      digest_info.empty() || digest_info.size() > static_cast<std::size_t>(LONG_MAX)) {
    return fail("the SpcIndirectDataContent does not parse");
  }
  const unsigned char* p = digest_info.data();
  X509SigPtr file_digest(d2i_X509_SIG(nullptr, &p, static_cast<long>(digest_info.size())));
  if (!file_digest) return fail("the file digest of the SpcIndirectDataContent does not parse");
  const X509_ALGOR* file_algorithm = nullptr;
  const ASN1_OCTET_STRING* file_digest_value = nullptr;
  X509_SIG_get0(file_digest.get(), &file_algorithm, &file_digest_value);
  const ASN1_OBJECT* file_algorithm_object = nullptr;
  X509_ALGOR_get0(&file_algorithm_object, nullptr, nullptr, file_algorithm);
  const DigestAlgorithm* algorithm = find_algorithm(file_algorithm_object);
  report.digest_algorithm =
      algorithm != nullptr ? algorithm->name : object_text(file_algorithm_object);

  // The signer: exactly one, with its certificate among those carried.
  if (sk_PKCS7_SIGNER_INFO_num(signed_data->signer_info) != 1) {
    return fail("the signature has " +
                std::to_string(sk_PKCS7_SIGNER_INFO_num(signed_data->signer_info)) +
                " signers, not one");
  }
  PKCS7_SIGNER_INFO* signer_info = sk_PKCS7_SIGNER_INFO_value(signed_data->signer_info, 0);
  X509* signer = nullptr;
  if (signer_info->issuer_and_serial != nullptr) {
    signer =
        X509_find_by_issuer_and_serial(signed_data->cert, signer_info->issuer_and_serial->issuer,
                                       signer_info->issuer_and_serial->serial);
  }
  if (signer == nullptr) return fail("the signer's certificate is not in the signature");
  report.subject = name_text(X509_get_subject_name(signer));
  report.issuer = name_text(X509_get_issuer_name(signer));

  if (algorithm == nullptr)
    return fail("the file digest algorithm " + report.digest_algorithm + " is not supported");
  const EVP_MD* file_md = EVP_get_digestbynid(algorithm->nid);
  if (file_md == nullptr)
    return fail("the file digest algorithm " + report.digest_algorithm + " is not available");
  const auto digest_size = static_cast<std::size_t>(EVP_MD_get_size(file_md));
  if (static_cast<std::size_t>(ASN1_STRING_length(file_digest_value)) != digest_size ||
      digest_size > signature.expected.size()) {
    return fail("the signed file digest has " +
                std::to_string(ASN1_STRING_length(file_digest_value)) + " bytes where " +
                report.digest_algorithm + " has " + std::to_string(digest_size));
  }

  // The signed attributes: the content's type, and its digest with the
  // signer's algorithm.
  const EVP_MD* signer_md = EVP_get_digestbyobj(signer_info->digest_alg->algorithm);
  if (signer_md == nullptr) return fail("the signer's digest algorithm is not supported");
  if (sk_X509_ATTRIBUTE_num(signer_info->auth_attr) <= 0)
    return fail("the signer has no signed attributes");
  const ASN1_TYPE* content_type = PKCS7_get_signed_attribute(signer_info, NID_pkcs9_contentType);
  if (content_type == nullptr || content_type->type != V_ASN1_OBJECT ||
      OBJ_cmp(content_type->value.object, contents->type) != 0) {
    return fail("the contentType attribute does not name the SpcIndirectDataContent");
  }
  const ASN1_OCTET_STRING* message_digest = PKCS7_digest_from_attributes(signer_info->auth_attr);
  std::array<uint8_t, EVP_MAX_MD_SIZE> content_digest{};
  unsigned int content_digest_size = 0;
  if (message_digest == nullptr ||
      EVP_Digest(content_octets.data(), content_octets.size(), content_digest.data(),
                 &content_digest_size, signer_md, nullptr) != 1 ||
      static_cast<unsigned int>(ASN1_STRING_length(message_digest)) != content_digest_size ||
      std::memcmp(ASN1_STRING_get0_data(message_digest), content_digest.data(),
                  content_digest_size) != 0) {
    return fail("the messageDigest attribute does not match the signed content");
  }

  // The signature over the DER of the signed attributes, as a SET OF.
  unsigned char* encoded = nullptr;
  const int encoded_size = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signer_info->auth_attr),
                                         &encoded, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
  DerPtr encoded_owner(encoded);
  EVP_PKEY* key = X509_get0_pubkey(signer);
  MdCtxPtr verify_context(EVP_MD_CTX_new());
  if (encoded_size <= 0 || key == nullptr || !verify_context ||
      EVP_DigestVerifyInit(verify_context.get(), nullptr, signer_md, nullptr, key) != 1 ||
      EVP_DigestVerify(verify_context.get(), ASN1_STRING_get0_data(signer_info->enc_digest),
                       static_cast<std::size_t>(ASN1_STRING_length(signer_info->enc_digest)),
                       encoded, static_cast<std::size_t>(encoded_size)) != 1) {
    return fail("the signature over the signed attributes does not verify");
  }

  if (!options.ca_file.empty()) {
    report.chain_checked = true;
    report.chain_trusted = chain_trusted(signer, signed_data->cert, options.ca_file);
  }
  signature.stream = stream_for(algorithm->nid);
  if (signature.stream < 0) return fail("the file digest cannot be computed");
  std::memcpy(signature.expected.data(), ASN1_STRING_get0_data(file_digest_value), digest_size);
  signature.expected_size = digest_size;
  return true;
}

// One digest of the file per algorithm, whatever the number of signatures
// that name it.
int AuthenticodeCheck::State::stream_for(int nid) {
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (streams[i].nid == nid) return static_cast<int>(i);
  }
  DigestStream stream;
  stream.nid = nid;
  stream.context.reset(EVP_MD_CTX_new());
  if (!stream.context ||
      EVP_DigestInit_ex(stream.context.get(), EVP_get_digestbynid(nid), nullptr) != 1)
    return -1;
  stream.ok = true;
  streams.push_back(std::move(stream));
  return static_cast<int>(streams.size() - 1);
}

void AuthenticodeCheck::State::hash(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  for (DigestStream& stream : streams) {
    if (stream.ok && EVP_DigestUpdate(stream.context.get(), bytes.data(), bytes.size()) != 1)
      stream.ok = false;
  }
}

AuthenticodeCheck::AuthenticodeCheck(std::unique_ptr<State> state) : state_(std::move(state)) {}
AuthenticodeCheck::AuthenticodeCheck(AuthenticodeCheck&&) noexcept = default;
AuthenticodeCheck& AuthenticodeCheck::operator=(AuthenticodeCheck&&) noexcept = default;
AuthenticodeCheck::~AuthenticodeCheck() = default;

AuthenticodeCheck AuthenticodeCheck::parse(std::span<const uint8_t> cert_table,
                                           const AuthenticodeLayout& layout,
                                           const AuthenticodeOptions& options) {
  auto state = std::make_unique<State>();
  state->layout = layout;
  state->options = options;
  if (layout.cert_table_size == 0) return AuthenticodeCheck(std::move(state));

  const ErrorQueueMark mark;
  if (std::string problem = state->layout_problem(); !problem.empty()) {
    state->add_damaged(std::move(problem));
  } else if (cert_table.size() != layout.cert_table_size) {
    state->add_damaged("the certificate table was given as " + std::to_string(cert_table.size()) +
                       " bytes, not the " + std::to_string(layout.cert_table_size) +
                       " of its directory entry");
  } else {
    state->walk_table(cert_table);
  }
  if (!state->streams.empty()) {
    state->excluded = {
        {layout.checksum_offset, layout.checksum_offset + 4},
        {layout.security_entry_offset, layout.security_entry_offset + 8},
        {layout.cert_table_offset, layout.cert_table_offset + layout.cert_table_size}};
  }
  return AuthenticodeCheck(std::move(state));
}

void AuthenticodeCheck::update(uint64_t offset, std::span<const uint8_t> bytes) {
  State& s = *state_;
  if (s.finished || s.streams.empty() || s.out_of_order || bytes.empty()) return;
  if (offset != s.next_offset) {
    s.out_of_order = true;
    s.out_of_order_offset = offset;
    return;
  }
  // Hash the parts of [offset, end) outside the excluded ranges, which are
  // sorted and do not overlap (the layout was checked in parse).
  const uint64_t end = offset + bytes.size();
  uint64_t at = offset;
  for (const auto& [begin, stop] : s.excluded) {
    if (stop <= at) continue;
    if (begin >= end) break;
    if (begin > at) s.hash(bytes.subspan(at - offset, begin - at));
    at = std::min(stop, end);
  }
  if (at < end) s.hash(bytes.subspan(at - offset));
  s.next_offset = end;
}

std::vector<SignatureReport> AuthenticodeCheck::finish() {
  State& s = *state_;
  if (!s.finished) {
    s.finished = true;
    for (DigestStream& stream : s.streams) {
      if (stream.ok &&
          EVP_DigestFinal_ex(stream.context.get(), stream.value.data(), &stream.value_size) != 1) {
        stream.ok = false;
      }
      stream.context.reset();
    }
    for (Signature& signature : s.signatures) {
      SignatureReport& report = signature.report;
      if (signature.awaits_digest) {
        const DigestStream& stream = s.streams[static_cast<std::size_t>(signature.stream)];
        if (s.out_of_order) {
          report.state = SignatureState::file_changed;
          report.reason = "the file's bytes were not read in order (offset " +
                          std::to_string(s.out_of_order_offset) + " came where " +
                          std::to_string(s.next_offset) + " was due)";
        } else if (s.next_offset != s.layout.file_size) {
          report.state = SignatureState::file_changed;
          report.reason = "the file has " + std::to_string(s.next_offset) + " bytes, not the " +
                          std::to_string(s.layout.file_size) + " its headers were read with";
        } else if (!stream.ok) {
          report.state = SignatureState::damaged;
          report.reason = "the file digest could not be computed";
        } else if (stream.value_size != signature.expected_size ||
                   std::memcmp(stream.value.data(), signature.expected.data(),
                               signature.expected_size) != 0) {
          report.state = SignatureState::file_changed;
          report.reason =
              "the file's " + report.digest_algorithm + " digest differs from the signed one";
        } else {
          report.state = SignatureState::intact;
          report.reason.clear();
        }
      }
      s.reports.push_back(report);
    }
    if (s.reports.empty()) s.reports.push_back(SignatureReport{});
    s.signatures.clear();
    s.streams.clear();
  }
  return s.reports;
}

}  // namespace zurin::inspect
