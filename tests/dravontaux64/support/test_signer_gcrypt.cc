// The test signer on libgcrypt, for the build where OpenSSL is not at hand:
// the certificate and the messages are encoded here, field by field, and
// signed with ECDSA P-256 over SHA-256. Its check reads DER messages (what
// the provider writes) with a small reader of its own and verifies the
// signer's signature with the signer's key, so that it shares no code with
// the provider it checks. Contents are held in memory: these tests sign
// files of a few hundred kilobytes.
#include <gcrypt.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "support/cms_fixture.h"

namespace cms_testing {

namespace {

struct SexpRelease {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<struct gcry_sexp, SexpRelease>;

// Object identifiers, encoded.
const std::string kData("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01", 11);
const std::string kSignedData("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 11);
const std::string kSha256("\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01", 11);
const std::string kEcdsaWithSha256("\x06\x08\x2A\x86\x48\xCE\x3D\x04\x03\x02", 10);
const std::string kContentTypeAttribute("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x09\x03", 11);
const std::string kMessageDigestAttribute("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x09\x04", 11);
const std::string kEcPublicKey("\x06\x07\x2A\x86\x48\xCE\x3D\x02\x01", 9);
const std::string kPrime256v1("\x06\x08\x2A\x86\x48\xCE\x3D\x03\x01\x07", 10);
const std::string kCommonName("\x06\x03\x55\x04\x03", 5);

std::string lengthOctets(std::uint64_t length) {
  if (length < 0x80) return std::string(1, static_cast<char>(length));
  std::string octets;
  for (; length != 0; length >>= 8) octets.insert(octets.begin(), static_cast<char>(length & 0xFF));
  return static_cast<char>(0x80 | octets.size()) + octets;
}

std::string element(unsigned char tag, const std::string& content) {
  return static_cast<char>(tag) + lengthOctets(content.size()) + content;
}

std::string sequence(const std::string& content) { return element(0x30, content); }

// A non-negative INTEGER from big-endian magnitude bytes.
std::string integer(std::string magnitude) {
  while (magnitude.size() > 1 && magnitude[0] == '\0') magnitude.erase(0, 1);
  if (magnitude.empty() || (static_cast<unsigned char>(magnitude[0]) & 0x80) != 0) magnitude.insert(0, 1, '\0');
  return element(0x02, magnitude);
}

std::string sha256(std::string_view bytes) {
  std::string digest(32, '\0');
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.data(), bytes.size());
  return digest;
}

std::string tokenBytes(gcry_sexp_t sexp, const char* token) {
  const Sexp found(gcry_sexp_find_token(sexp, token, 0));
  std::size_t length = 0;
  const char* data = found != nullptr ? gcry_sexp_nth_data(found.get(), 1, &length) : nullptr;
  return data != nullptr ? std::string(data, length) : "";
}

// Base64 text in lines of 64 characters, as PEM has it.
std::string base64Lines(const std::string& bytes) {
  const std::string text = base64(bytes);
  std::string lines;
  for (std::size_t at = 0; at < text.size(); at += 64) lines += text.substr(at, 64) + "\n";
  return lines;
}

// One DER element read off the front of `rest`.
struct Element {
  unsigned char tag = 0;
  std::string_view whole;
  std::string_view content;
};

bool take(std::string_view& rest, Element& out) {
  if (rest.size() < 2) return false;
  std::size_t header = 2;
  std::uint64_t length = static_cast<unsigned char>(rest[1]);
  if (length >= 0x80) {
    const std::size_t count = length & 0x7F;
    if (count == 0 || count > 8 || rest.size() < 2 + count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<unsigned char>(rest[2 + i]);
    header += count;
  }
  if (rest.size() - header < length) return false;
  out.tag = static_cast<unsigned char>(rest[0]);
  out.whole = rest.substr(0, header + length);
  out.content = rest.substr(header, length);
  rest.remove_prefix(header + length);
  return true;
}

}  // namespace

struct TestSigner::Keys {
  Sexp publicKey;
  Sexp privateKey;
  std::string certificate;  // DER
  std::string issuer;       // DER of the Name
};

namespace {

// The DER of an ECDSA signature of `digest`.
std::string signDigest(gcry_sexp_t privateKey, const std::string& digest) {
  gcry_sexp_t data = nullptr;
  gcry_sexp_t signature = nullptr;
  if (gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %b))", static_cast<int>(digest.size()), digest.data()) ||
      gcry_pk_sign(&signature, data, privateKey)) {
    gcry_sexp_release(data);
    return "";
  }
  gcry_sexp_release(data);
  const Sexp owner(signature);
  return sequence(integer(tokenBytes(signature, "r")) + integer(tokenBytes(signature, "s")));
}

// An empty text when the ECDSA signature (DER) of `digest` verifies with `publicKey`.
std::string verifyDigest(gcry_sexp_t publicKey, const std::string& digest, std::string_view signatureDer) {
  Element outer;
  Element r;
  Element s;
  std::string_view rest = signatureDer;
  if (!take(rest, outer) || outer.tag != 0x30) return "the signature value is not a SEQUENCE";
  std::string_view fields = outer.content;
  if (!take(fields, r) || !take(fields, s) || r.tag != 0x02 || s.tag != 0x02) return "the signature value is malformed";
  gcry_sexp_t signature = nullptr;
  gcry_sexp_t data = nullptr;
  const bool built = !gcry_sexp_build(&signature, nullptr, "(sig-val (ecdsa (r %b) (s %b)))", static_cast<int>(r.content.size()),
                                      r.content.data(), static_cast<int>(s.content.size()), s.content.data()) &&
                     !gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %b))", static_cast<int>(digest.size()),
                                      digest.data());
  const Sexp signatureOwner(signature);
  const Sexp dataOwner(data);
  if (!built) return "cannot prepare the check";
  return gcry_pk_verify(signature, data, publicKey) == 0 ? "" : "the signature does not verify";
}

}  // namespace

TestSigner::TestSigner(const std::string& directory)
    : keys_(new Keys), certificatePath_(directory + "/signer-cert.pem"), keyPath_(directory + "/signer-key.pem") {
  gcry_check_version(nullptr);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  gcry_sexp_t parameters = nullptr;
  gcry_sexp_t pair = nullptr;
  if (gcry_sexp_build(&parameters, nullptr, "(genkey (ecc (curve \"NIST P-256\")))") ||
      gcry_pk_genkey(&pair, parameters)) {
    std::fprintf(stderr, "cannot make the test signer's key\n");
  }
  gcry_sexp_release(parameters);
  const Sexp pairOwner(pair);
  keys_->publicKey.reset(gcry_sexp_find_token(pair, "public-key", 0));
  keys_->privateKey.reset(gcry_sexp_find_token(pair, "private-key", 0));
  const std::string point = tokenBytes(pair, "q");

  keys_->issuer = sequence(element(0x31, sequence(kCommonName + element(0x0C, "Converter test signer"))));
  const std::string algorithm = sequence(kEcdsaWithSha256);
  const std::string publicKeyInfo =
      sequence(sequence(kEcPublicKey + kPrime256v1) + element(0x03, std::string(1, '\0') + point));
  const std::string validity = sequence(element(0x17, "200101000000Z") + element(0x17, "491231235959Z"));
  const std::string toBeSigned = sequence(element(0xA0, integer("\x02")) + integer("\x51\x57") + algorithm + keys_->issuer +
                                          validity + keys_->issuer + publicKeyInfo);
  const std::string signature = signDigest(keys_->privateKey.get(), sha256(toBeSigned));
  keys_->certificate = sequence(toBeSigned + algorithm + element(0x03, std::string(1, '\0') + signature));

  std::string secret = tokenBytes(pair, "d");
  if (secret.size() < 32) secret.insert(0, 32 - secret.size(), '\0');
  const std::string key = sequence(integer("\x01") + element(0x04, secret) + element(0xA0, kPrime256v1) +
                                   element(0xA1, element(0x03, std::string(1, '\0') + point)));
  writeBytes(certificatePath_, "-----BEGIN CERTIFICATE-----\n" + base64Lines(keys_->certificate) + "-----END CERTIFICATE-----\n");
  writeBytes(keyPath_, "-----BEGIN EC PRIVATE KEY-----\n" + base64Lines(key) + "-----END EC PRIVATE KEY-----\n");
}

TestSigner::~TestSigner() { delete keys_; }

bool TestSigner::sign(const std::string& contentPath, const std::string& signedPath, SignedForm form) const {
  std::FILE* probe = std::fopen(contentPath.c_str(), "rb");
  if (probe == nullptr) return false;
  std::fclose(probe);
  const std::string content = readBytes(contentPath);
  const std::string attributes =
      sequence(kContentTypeAttribute + element(0x31, kData)) +
      sequence(kMessageDigestAttribute + element(0x31, element(0x04, sha256(content))));
  const std::string signature = signDigest(keys_->privateKey.get(), sha256(element(0x31, attributes)));
  if (signature.empty()) return false;
  const std::string signerInfo =
      sequence(integer("\x01") + sequence(keys_->issuer + integer("\x51\x57")) + sequence(kSha256) +
               element(0xA0, attributes) + sequence(kEcdsaWithSha256) + element(0x04, signature));
  const std::string before = integer("\x01") + element(0x31, sequence(kSha256));
  const std::string after = element(0xA0, keys_->certificate) + element(0x31, signerInfo);

  std::string message;
  if (form == SignedForm::kDer || form == SignedForm::kDetachedDer) {
    const std::string encapsulated =
        form == SignedForm::kDer ? sequence(kData + element(0xA0, element(0x04, content))) : sequence(kData);
    message = sequence(kSignedData + element(0xA0, sequence(before + encapsulated + after)));
  } else {
    // Indefinite lengths, the content in pieces of 1000 bytes, as streaming signers write.
    const std::string endOfContents(2, '\0');
    std::string pieces;
    for (std::size_t at = 0; at < content.size(); at += 1000) pieces += element(0x04, content.substr(at, 1000));
    const std::string encapsulated = "\x30\x80" + kData + "\xA0\x80" + "\x24\x80" + pieces + endOfContents +
                                     endOfContents + endOfContents;
    message = "\x30\x80" + kSignedData + "\xA0\x80" + "\x30\x80" + before + encapsulated + after + endOfContents +
              endOfContents + endOfContents;
  }
  if (form == SignedForm::kPem) message = "-----BEGIN CMS-----\n" + base64Lines(message) + "-----END CMS-----\n";
  writeBytes(signedPath, message);
  return readBytes(signedPath).size() == message.size();
}

std::string TestSigner::verify(const std::string& signedPath, const std::string* detachedContent,
                               const std::string& contentOut) const {
  const std::string bytes = readBytes(signedPath);
  std::string_view rest = bytes;
  Element contentInfo;
  Element type;
  Element explicitContent;
  Element signedData;
  if (!take(rest, contentInfo) || contentInfo.tag != 0x30 || !rest.empty()) return "not a DER message";
  std::string_view fields = contentInfo.content;
  if (!take(fields, type) || type.whole != kSignedData || !take(fields, explicitContent) || explicitContent.tag != 0xA0) {
    return "not a signed message";
  }
  fields = explicitContent.content;
  if (!take(fields, signedData) || signedData.tag != 0x30) return "no SignedData";

  Element version;
  Element digests;
  Element encapsulated;
  fields = signedData.content;
  if (!take(fields, version) || !take(fields, digests) || !take(fields, encapsulated) || encapsulated.tag != 0x30) {
    return "no encapsulated content info";
  }
  std::string content;
  std::string_view inner = encapsulated.content;
  Element contentType;
  Element wrapper;
  Element octets;
  if (!take(inner, contentType) || contentType.whole != kData) return "the content type is not data";
  const bool attached = take(inner, wrapper);
  if (attached) {
    std::string_view wrapped = wrapper.content;
    if (wrapper.tag != 0xA0 || !take(wrapped, octets) || octets.tag != 0x04) return "the content is not one OCTET STRING";
    content = octets.content;
  }
  if ((detachedContent != nullptr) == attached) return attached ? "content in a detached signature" : "no content";
  if (detachedContent != nullptr) content = readBytes(*detachedContent);

  Element item;
  Element signerInfos;
  while (take(fields, item)) {
    if (item.tag == 0x31) signerInfos = item;
  }
  std::string_view signers = signerInfos.content;
  Element signer;
  if (!take(signers, signer) || !signers.empty()) return "not exactly one signer";
  std::string_view signerFields = signer.content;
  Element signerVersion;
  Element signerId;
  Element digestAlgorithm;
  Element attributes;
  Element signatureAlgorithm;
  Element signature;
  if (!take(signerFields, signerVersion) || !take(signerFields, signerId) || !take(signerFields, digestAlgorithm) ||
      !take(signerFields, attributes) || attributes.tag != 0xA0 || !take(signerFields, signatureAlgorithm) ||
      !take(signerFields, signature) || signature.tag != 0x04) {
    return "the signer info is malformed";
  }
  if (signerId.content != keys_->issuer + integer("\x51\x57")) return "another signer";
  std::string recordedDigest;
  std::string_view attributeList = attributes.content;
  for (Element attribute; take(attributeList, attribute);) {
    std::string_view parts = attribute.content;
    Element oid;
    Element values;
    Element value;
    if (take(parts, oid) && oid.whole == kMessageDigestAttribute && take(parts, values)) {
      std::string_view valueList = values.content;
      if (take(valueList, value)) recordedDigest = value.content;
    }
  }
  if (recordedDigest != sha256(content)) return "the content does not match the message digest";
  const std::string signedAttributes = "\x31" + std::string(attributes.whole.substr(1));
  const std::string failure = verifyDigest(keys_->publicKey.get(), sha256(signedAttributes), signature.content);
  if (!failure.empty()) return failure;
  if (!contentOut.empty()) writeBytes(contentOut, content);
  return "";
}

std::string TestSigner::verifyAttached(const std::string& signedPath, const std::string& contentOut) const {
  return verify(signedPath, nullptr, contentOut);
}

std::string TestSigner::verifyDetached(const std::string& signaturePath, const std::string& contentPath) const {
  return verify(signaturePath, &contentPath, "");
}

}  // namespace cms_testing
