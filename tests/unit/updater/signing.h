#pragma once
// Keys and signatures made by Debian's minisign, an implementation of the signature format that
// owes nothing to ours, and the small file chores around them.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

namespace updater_test {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline std::string base64(const std::string& bytes) {
  return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// Deterministic, so a failure is reproducible, and incompressible.
inline std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

// Runs a tool to its end; a failure stops the test that needed it.
inline void run_tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  ASSERT_TRUE(p.waitForStarted()) << program.toStdString();
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished(-1));
  ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAll().toStdString();
}

struct KeyPair {
  std::string public_file;
  std::string secret_file;
  std::string configured() const { return base64(read_file(public_file)); }  // as the configuration holds it
};

inline KeyPair make_key(const std::string& dir, const std::string& name) {
  KeyPair k{dir + "/" + name + ".pub", dir + "/" + name + ".key"};
  run_tool(UPDATER_TEST_MINISIGN, {"-G", "-W", "-f", "-p", QString::fromStdString(k.public_file), "-s",
                                   QString::fromStdString(k.secret_file)});
  return k;
}

// The signature file's text. minisign signs the BLAKE2b hash by default; `legacy` signs the file.
inline std::string sign(const KeyPair& key, const std::string& file, bool legacy = false,
                        const std::string& trusted_comment = "release for the tests") {
  const std::string out = file + (legacy ? ".legacy.sig" : ".sig");
  QStringList args{"-S"};
  if (legacy) args << "-l";
  args << "-s" << QString::fromStdString(key.secret_file) << "-m" << QString::fromStdString(file) << "-x"
       << QString::fromStdString(out) << "-t" << QString::fromStdString(trusted_comment);
  run_tool(UPDATER_TEST_MINISIGN, args);
  return read_file(out);
}

// Line `index` (0-based) of a text, and the text with that line replaced.
inline std::string line_of(const std::string& text, int index) {
  std::istringstream in(text);
  std::string line;
  for (int i = 0; i <= index; ++i) std::getline(in, line);
  return line;
}

inline std::string with_line(const std::string& text, int index, const std::string& replacement) {
  std::istringstream in(text);
  std::string line, out;
  for (int i = 0; std::getline(in, line); ++i) out += (i == index ? replacement : line) + "\n";
  return out;
}

}  // namespace updater_test
