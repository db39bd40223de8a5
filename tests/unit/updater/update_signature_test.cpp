/*
 * Checks how update keys and signatures are parsed and verified, using keys and signatures that
 * minisign makes at run time. The verification cases parse a key and a signature, judge the file
 * twice, whole and in pieces, and expect the same verdict both ways. The refusal cases hand
 * damaged text to the two parsers and expect no result together with an error text. Every case
 * draws on one lazily built Material and alters copies of it, so the cases do not depend on each
 * other's order.
 */
#include "shell/update_signature.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "../case_name.h"
#include "signing.h"

namespace {

using namespace updater_test;

// Everything minisign makes for these tests, once.
struct Material {
  // 100,000 bytes, enough to make the piecewise check take several updates.
  std::string file;
  std::string key_a, key_b;            // configured form
  std::string key_a_file, key_b_file;  // the key files' text
  std::string sig_prehashed, sig_legacy, sig_by_b;
  std::string sig_of_other_file;  // by A, over other bytes, with another trusted comment
};

// Built on the first call and returned by reference from then on. The case tables hold lambdas
// that receive it while their test runs, so registering or listing the tests makes no keys.
const Material& material() {
  static std::unique_ptr<QTemporaryDir> dir;
  static std::optional<Material> m;
  if (m) return *m;
  dir = std::make_unique<QTemporaryDir>();
  const std::string d = dir->path().toStdString();
  const KeyPair a = make_key(d, "a"), b = make_key(d, "b");
  m.emplace();
  m->file = random_bytes(100'000, 1);
  write_file(d + "/file", m->file);
  write_file(d + "/other", "other bytes");
  m->key_a = a.configured();
  m->key_b = b.configured();
  m->key_a_file = read_file(a.public_file);
  m->key_b_file = read_file(b.public_file);
  m->sig_prehashed = sign(a, d + "/file");
  m->sig_legacy = sign(a, d + "/file", true);
  m->sig_by_b = sign(b, d + "/file");  // replaces A's signature file, already read
  m->sig_of_other_file = sign(a, d + "/other", false, "another comment");
  return *m;
}

// Qt's default decoding skips characters outside the Base64 alphabet, so this helper reports no
// error on a bad line. Use it on lines that are known to be well formed.
std::string decoded(const std::string& b64) { return QByteArray::fromBase64(QByteArray::fromStdString(b64)).toStdString(); }

// A signature file whose binary signature line went through `edit`.
std::string edit_signature_line(const std::string& sig, const std::function<void(std::string&)>& edit) {
  // Lines count from 0, so 1 is the signature line. Decoded, it holds the algorithm in bytes 0 and
  // 1, the key id in bytes 2 to 9 and the 64-byte signature after them, 74 bytes in all. Encoding
  // the edited bytes again keeps the line valid Base64, so a refusal is about the edited field.
  std::string raw = decoded(line_of(sig, 1));
  edit(raw);
  return with_line(sig, 1, base64(raw));
}

// Works on its own copy, so the shared Material stays intact. XOR with 1 changes the byte whatever
// its value and keeps the length; `at` must be below the size.
std::string flip_byte(std::string s, std::size_t at) {
  s[at] = static_cast<char>(s[at] ^ 0x01);
  return s;
}

struct Inputs {
  std::string key;
  std::string signature;
  std::string file;
};

struct VerifyCase {
  const char* name;
  std::function<Inputs(const Material&)> make;
  bool valid;
};

class Verify : public ::testing::TestWithParam<VerifyCase> {};

// Both parses must succeed here: a false verdict then comes from verification and not from a
// malformed input. Inputs that must fail to parse belong in the two Garbage suites.
TEST_P(Verify, Decides) {
  const Inputs in = GetParam().make(material());
  std::string error;
  const auto key = shell::parse_update_public_key(in.key, &error);
  ASSERT_TRUE(key) << error;
  const auto sig = shell::parse_update_signature(in.signature, &error);
  ASSERT_TRUE(sig) << error;

  const auto whole = shell::verify_update_signature(*key, *sig, in.file);
  EXPECT_EQ(whole.valid, GetParam().valid) << whole.reason;
  // A reason is given exactly when the verdict is negative.
  EXPECT_EQ(whole.reason.empty(), whole.valid);

  // The download feeds the check in whatever pieces the network delivers.
  shell::SignedFileCheck pieces(*key, *sig);
  // For 100,000 bytes this makes 12 pieces of 7,777 and a last one of 6,676. The size is not a
  // power of two, so pieces do not line up with a hash's blocks.
  for (std::size_t at = 0; at < in.file.size(); at += 7'777) {
    const std::size_t n = std::min<std::size_t>(7'777, in.file.size() - at);
    pieces.update(reinterpret_cast<const unsigned char*>(in.file.data() + at), n);
  }
  EXPECT_EQ(pieces.finish().valid, GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, Verify,
    ::testing::Values(
        VerifyCase{"prehashed signature holds", [](const Material& m) { return Inputs{m.key_a, m.sig_prehashed, m.file}; },
                   true},
        VerifyCase{"legacy signature holds", [](const Material& m) { return Inputs{m.key_a, m.sig_legacy, m.file}; }, true},
        VerifyCase{"prehashed, one byte of the file changed",
                   [](const Material& m) { return Inputs{m.key_a, m.sig_prehashed, flip_byte(m.file, 50'000)}; }, false},
        VerifyCase{"legacy, one byte of the file changed",
                   [](const Material& m) { return Inputs{m.key_a, m.sig_legacy, flip_byte(m.file, 99'999)}; }, false},
        VerifyCase{"prehashed, file one byte longer",
                   [](const Material& m) { return Inputs{m.key_a, m.sig_prehashed, m.file + "x"}; }, false},
        VerifyCase{"signed with another key", [](const Material& m) { return Inputs{m.key_a, m.sig_by_b, m.file}; }, false},
        VerifyCase{"another key presented under the signer's key id",
                   [](const Material& m) {
                     // Bytes 0 to 9 are A's algorithm and key id, the rest is B's key. The id
                     // therefore matches the signature, and only the signature arithmetic can tell
                     // that the key is wrong.
                     const std::string a = decoded(line_of(m.key_a_file, 1));
                     const std::string b = decoded(line_of(m.key_b_file, 1));
                     const std::string key_file = line_of(m.key_b_file, 0) + "\n" + base64(a.substr(0, 10) + b.substr(10)) + "\n";
                     return Inputs{base64(key_file), m.sig_prehashed, m.file};
                   },
                   false},
        VerifyCase{"key id in the signature altered",
                   [](const Material& m) {
                     // Byte 5 lies inside the key id. The 64 signature bytes stay as A made them,
                     // so the refusal has to come from comparing ids.
                     return Inputs{m.key_a, edit_signature_line(m.sig_prehashed, [](std::string& raw) { raw[5] ^= 0x10; }),
                                   m.file};
                   },
                   false},
        VerifyCase{"trusted comment changed",
                   [](const Material& m) {
                     // The line keeps its label and still parses; the global signature, which
                     // covers this comment, no longer fits it.
                     return Inputs{m.key_a, with_line(m.sig_prehashed, 2, "trusted comment: release for the testS"), m.file};
                   },
                   false},
        VerifyCase{"trusted comment and global signature from another signature",
                   [](const Material& m) {
                     // Comment and global signature are both genuine and both by A, but they were
                     // made for another file. The global signature also covers the file's
                     // signature, so the pair cannot be moved to this one.
                     std::string sig = with_line(m.sig_prehashed, 2, line_of(m.sig_of_other_file, 2));
                     return Inputs{m.key_a, with_line(sig, 3, line_of(m.sig_of_other_file, 3)), m.file};
                   },
                   false},
        VerifyCase{"prehashed signature relabelled as legacy",
                   [](const Material& m) {
                     // "ED" becomes "Ed": the signature was made over the file's hash and would
                     // now be checked against the file's own bytes.
                     return Inputs{m.key_a, edit_signature_line(m.sig_prehashed, [](std::string& raw) { raw[1] = 'd'; }),
                                   m.file};
                   },
                   false},
        VerifyCase{"legacy signature relabelled as prehashed",
                   [](const Material& m) {
                     // The reverse swap, "Ed" to "ED": a signature over the bytes themselves is
                     // checked against their hash.
                     return Inputs{m.key_a, edit_signature_line(m.sig_legacy, [](std::string& raw) { raw[1] = 'D'; }),
                                   m.file};
                   },
                   false}),
    unit::ByName{});

// Shared by the key and the signature suite; `make` returns the text to be parsed.
struct GarbageCase {
  const char* name;
  std::function<std::string(const Material&)> make;
};

class GarbageKey : public ::testing::TestWithParam<GarbageCase> {};

// The error text must be filled as well, since it is what explains the refusal to the caller.
TEST_P(GarbageKey, IsRefused) {
  std::string error;
  EXPECT_FALSE(shell::parse_update_public_key(GetParam().make(material()), &error));
  EXPECT_FALSE(error.empty());
}

// A configured key is the Base64 of the whole key file, comment line included. Hence the plain
// file text and the key line alone are both refused, although each contains a genuine key.
INSTANTIATE_TEST_SUITE_P(
    Keys, GarbageKey,
    ::testing::Values(
        GarbageCase{"empty", [](const Material&) { return std::string(); }},
        GarbageCase{"not Base64", [](const Material&) { return std::string("!!not base64!!"); }},
        GarbageCase{"the key file's text instead of its Base64", [](const Material& m) { return m.key_a_file; }},
        GarbageCase{"Base64 of some text", [](const Material&) { return base64("hello world\n"); }},
        GarbageCase{"the key line alone", [](const Material& m) { return base64(line_of(m.key_a_file, 1) + "\n"); }},
        GarbageCase{"key line one byte short",
                    [](const Material& m) {
                      // A key line decodes to 42 bytes: algorithm 2, key id 8, key 32. This one
                      // has 41 and is otherwise intact.
                      const std::string raw = decoded(line_of(m.key_a_file, 1));
                      return base64(line_of(m.key_a_file, 0) + "\n" + base64(raw.substr(0, raw.size() - 1)) + "\n");
                    }},
        GarbageCase{"key of another algorithm",
                    [](const Material& m) {
                      std::string raw = decoded(line_of(m.key_a_file, 1));
                      // Only the second algorithm letter changes, so length and Base64 remain
                      // right.
                      raw[1] = 'X';
                      return base64(line_of(m.key_a_file, 0) + "\n" + base64(raw) + "\n");
                    }}),
    unit::ByName{});

class GarbageSignature : public ::testing::TestWithParam<GarbageCase> {};

// These texts must already fail in the parser, before a key or a file comes into play.
TEST_P(GarbageSignature, IsRefused) {
  std::string error;
  EXPECT_FALSE(shell::parse_update_signature(GetParam().make(material()), &error));
  EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, GarbageSignature,
    ::testing::Values(
        GarbageCase{"empty", [](const Material&) { return std::string(); }},
        GarbageCase{"one line of text", [](const Material&) { return std::string("garbage\n"); }},
        GarbageCase{"without the global signature",
                    [](const Material& m) { return line_of(m.sig_prehashed, 0) + "\n" + line_of(m.sig_prehashed, 1) + "\n" +
                                                   line_of(m.sig_prehashed, 2) + "\n"; }},
        GarbageCase{"signature line truncated",
                    [](const Material& m) {
                      // 73 bytes instead of 74, encoded again as valid Base64.
                      return edit_signature_line(m.sig_prehashed, [](std::string& raw) { raw.resize(raw.size() - 1); });
                    }},
        GarbageCase{"unknown algorithm",
                    [](const Material& m) {
                      return edit_signature_line(m.sig_prehashed, [](std::string& raw) { raw[0] = 'X'; });
                    }},
        GarbageCase{"global signature truncated",
                    [](const Material& m) {
                      // 63 of the 64 bytes of the global signature; the first three lines are
                      // untouched.
                      const std::string global = decoded(line_of(m.sig_prehashed, 3));
                      return with_line(m.sig_prehashed, 3, base64(global.substr(0, 63)));
                    }},
        GarbageCase{"trusted comment line without its label",
                    [](const Material& m) { return with_line(m.sig_prehashed, 2, "release for the tests"); }},
        GarbageCase{"signature line not Base64",
                    [](const Material& m) { return with_line(m.sig_prehashed, 1, "not*base64"); }}),
    unit::ByName{});

}  // namespace
