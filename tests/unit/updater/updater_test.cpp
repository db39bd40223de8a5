/*
 * Tests the updater from its pure rules up to complete installs. Version ordering and manifest
 * parsing are called directly. The other tests start a loopback server with an https and an http
 * port, then drive the plugin through a real bridge, as a page would: check gives a resource id,
 * and download and install calls use that id. The world global holds the server, keys and served
 * files and must exist before a Page is made, while each test gets its own install directory. The
 * server's request log shows what was fetched and, above all, what was not.
 */
#include "shell/plugins/updater.h"

#include "shell/bridge.h"
#include "shell/bytes_store.h"
#include "shell/shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../case_name.h"
#include "signing.h"

namespace {

using namespace updater_test;
using nlohmann::json;

// Given to the plugin as the running version and served in current.json, so that manifest offers
// nothing new.
constexpr const char* kInstalledVersion = "0.1.4";
// Its exact text is how the tests recognise a target that has not been touched.
constexpr const char* kOldProgram = "#!/bin/sh\necho old program\n";
// The line break checks that notes pass through the manifest and the bridge unchanged.
constexpr const char* kNotes = "Faster calls\nFewer surprises";
constexpr const char* kDate = "2025-06-01T12:00:00Z";

// --- pure rules ------------------------------------------------------------------------------------

struct VersionCase {
  // `order` is 1, 0 or -1 for a after, equal to or before b, and nullopt when the two cannot be
  // compared because one is no semantic version.
  const char* name;
  const char* a;
  const char* b;
  std::optional<int> order;
};

class CompareVersions : public ::testing::TestWithParam<VersionCase> {};

// Swapping the arguments must negate the result, which covers the opposite direction without more
// cases. A refused pair has no number to negate.
TEST_P(CompareVersions, Orders) {
  EXPECT_EQ(shell::compare_versions(GetParam().a, GetParam().b), GetParam().order);
  if (GetParam().order) {
    EXPECT_EQ(shell::compare_versions(GetParam().b, GetParam().a), -*GetParam().order);
  }
}

// Example: 0.1.10 against 0.1.9 gives 1 because 10 is more than 9, while a comparison as text
// would put "10" first. The five nullopt cases each break one rule of the version syntax on the
// left side only.
INSTANTIATE_TEST_SUITE_P(
    Versions, CompareVersions,
    ::testing::Values(VersionCase{"patch newer", "0.1.5", "0.1.4", 1}, VersionCase{"same", "0.1.4", "0.1.4", 0},
                      VersionCase{"numbers not text", "0.1.10", "0.1.9", 1},
                      VersionCase{"major beats minor", "1.0.0", "0.99.99", 1},
                      VersionCase{"build metadata ignored", "0.1.4+build.7", "0.1.4", 0},
                      VersionCase{"pre-release before its release", "0.2.0-beta.1", "0.2.0", -1},
                      VersionCase{"pre-release still after the older release", "0.2.0-beta.1", "0.1.4", 1},
                      VersionCase{"numeric pre-release parts as numbers", "0.2.0-beta.2", "0.2.0-beta.11", -1},
                      VersionCase{"text pre-release part after numeric", "0.2.0-alpha", "0.2.0-1", 1},
                      VersionCase{"more pre-release parts after fewer", "0.2.0-rc.1", "0.2.0-rc", 1},
                      VersionCase{"leading v", "v0.1.5", "0.1.4", std::nullopt},
                      VersionCase{"two parts", "0.2", "0.1.4", std::nullopt},
                      VersionCase{"leading zero", "0.01.5", "0.1.4", std::nullopt},
                      VersionCase{"empty pre-release", "0.1.5-", "0.1.4", std::nullopt},
                      VersionCase{"leading zero in a numeric pre-release", "0.1.5-01", "0.1.4", std::nullopt}),
    unit::ByName{});

// The signature goes in as Base64 of the signature file's whole text. A second platform with
// another address is always present, so taking the wrong entry would show up. Without `size` the
// field is left out, not written as null.
std::string manifest_text(const std::string& version, const std::string& url, const std::string& signature_text,
                          std::optional<std::size_t> size = std::nullopt) {
  json release = {{"url", url}, {"signature", base64(signature_text)}};
  if (size) release["size"] = *size;
  return json{{"version", version},
              {"notes", kNotes},
              {"pub_date", kDate},
              {"platforms",
               {{"darwin-aarch64", {{"url", "https://example.invalid/other"}, {"signature", "AAAA"}}},
                {"linux-x86_64", release}}}}
      .dump();
}

// First shows that the base manifest is accepted, with and without its optional fields, then that
// single defects make it fail. Without the first part a refusal could have some unrelated cause.
TEST(ReleaseManifest, RefusesWhatCannotBeInstalledHere) {
  // Well formed; whether it holds is the download's business.
  const std::string sig = "untrusted comment: c\n" + base64("ED" + std::string(72, '\0')) + "\ntrusted comment: t\n" +
                          base64(std::string(64, '\0')) + "\n";
  std::string error;
  ASSERT_TRUE(shell::parse_release_manifest(manifest_text("0.2.0", "https://h/f", sig), &error)) << error;
  const auto sized = shell::parse_release_manifest(manifest_text("0.2.0", "https://h/f", sig, 12345), &error);
  ASSERT_TRUE(sized) << error;
  EXPECT_EQ(sized->size, 12345u);
  // Only the version and this platform's url and signature are required. Notes, date and size stay
  // unset when the manifest lacks them.
  const auto minimal = shell::parse_release_manifest(
      json{{"version", "0.2.0"}, {"platforms", {{"linux-x86_64", {{"url", "https://h/f"}, {"signature", base64(sig)}}}}}}
          .dump(),
      &error);
  ASSERT_TRUE(minimal) << error;
  EXPECT_FALSE(minimal->notes);
  EXPECT_FALSE(minimal->pub_date);
  EXPECT_FALSE(minimal->size);

  // Starts from the manifest accepted above and applies one change, so each refusal can be traced
  // to that change.
  auto edited = [&](const std::function<void(json&)>& edit) {
    json m = json::parse(manifest_text("0.2.0", "https://h/f", sig));
    edit(m);
    return m.dump();
  };
  // Optional fields may be missing but not of the wrong type: a size of -1, "12" or 1.5 refuses
  // the whole manifest instead of counting as no size.
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"not JSON", "{"},
      {"not an object", "[]"},
      {"version not semantic", edited([](json& m) { m["version"] = "0.2"; })},
      {"no release for this platform", edited([](json& m) { m["platforms"].erase("linux-x86_64"); })},
      {"url not a text", edited([](json& m) { m["platforms"]["linux-x86_64"]["url"] = 7; })},
      {"signature not Base64", edited([](json& m) { m["platforms"]["linux-x86_64"]["signature"] = "@@"; })},
      {"signature not a signature file", edited([](json& m) { m["platforms"]["linux-x86_64"]["signature"] = base64("x"); })},
      {"notes not a text", edited([](json& m) { m["notes"] = json::array(); })},
      {"size negative", edited([](json& m) { m["platforms"]["linux-x86_64"]["size"] = -1; })},
      {"size a text", edited([](json& m) { m["platforms"]["linux-x86_64"]["size"] = "12"; })},
      {"size a fraction", edited([](json& m) { m["platforms"]["linux-x86_64"]["size"] = 1.5; })},
  };
  for (const auto& [name, text] : refused) {
    // Cleared each round, otherwise the message of the previous case would satisfy the check
    // below.
    error.clear();
    EXPECT_FALSE(shell::parse_release_manifest(text, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
}

// --- against loopback servers ------------------------------------------------------------------------

// The servers and everything they serve, made once for all tests below.
struct World {
  // Declared before the server, so it is destroyed after it: the served files outlast the process
  // that reads them.
  QTemporaryDir dir;
  std::string www, cert, log;
  QProcess server;
  // Kept as text because they are read from the server's first output line and only pasted into
  // addresses.
  std::string https_port, http_port;
  KeyPair trusted, other;
  std::string payload;

  std::string https(const std::string& path) const { return "https://127.0.0.1:" + https_port + "/" + path; }
  std::string http(const std::string& path) const { return "http://127.0.0.1:" + http_port + "/" + path; }
  // Reads the whole log anew on each call, one entry per line. The number of lines at one moment
  // can thus serve as the starting offset for later requests.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// Null outside a running suite; Page and endpoints() dereference it without a check.
std::unique_ptr<World> world;

class UpdaterTest : public ::testing::Test {
 public:
  // GoogleTest runs this once per suite. Check and DownloadAndInstall inherit it, so each of them
  // gets a fresh server, certificate and keys.
  static void SetUpTestSuite() {
    world = std::make_unique<World>();  // lives until TearDownTestSuite, which stops its server
    World& w = *world;
    const std::string d = w.dir.path().toStdString();
    w.www = d + "/www";
    w.cert = d + "/cert.pem";
    w.log = d + "/requests.log";
    QDir().mkpath(QString::fromStdString(w.www));
    run_tool(UPDATER_TEST_OPENSSL, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                    "-keyout", QString::fromStdString(d + "/cert.key"), "-out",
                                    QString::fromStdString(w.cert), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                    "subjectAltName=IP:127.0.0.1"});
    w.trusted = make_key(d, "trusted");
    w.other = make_key(d, "other");

    w.payload = random_bytes(600'000, 7);
    write_file(w.www + "/app-0.2.0", w.payload);
    std::string tampered = w.payload;
    // One changed bit in the middle. The length stays at 600,000, so no size rule can catch it and
    // the signature has to.
    tampered[300'000] = static_cast<char>(tampered[300'000] ^ 0x20);
    write_file(w.www + "/app-0.2.0-tampered", tampered);
    // Both keys sign the same untouched file; other_sig is therefore a correct signature that only
    // fails because of who made it.
    const std::string good_sig = sign(w.trusted, w.www + "/app-0.2.0");
    const std::string other_sig = sign(w.other, w.www + "/app-0.2.0");

    // Forwards the server's error output to the test's own, while standard output stays readable
    // for the line with the ports.
    w.server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    w.server.start(UPDATER_TEST_PYTHON, {UPDATER_TEST_SERVER, QString::fromStdString(w.www), QString::fromStdString(w.cert),
                                         QString::fromStdString(d + "/cert.key"), QString::fromStdString(w.log)});
    ASSERT_TRUE(w.server.waitForStarted());
    while (!w.server.canReadLine()) ASSERT_TRUE(w.server.waitForReadyRead(-1)) << "the test server did not start";
    // The server announces itself with one line, "ports", then the https port, then the http port.
    // Reading it also proves that the server is up before a test connects.
    std::istringstream ports(w.server.readLine().toStdString());
    std::string word;
    ports >> word >> w.https_port >> w.http_port;
    ASSERT_EQ(word, "ports");

    auto manifest = [&](const std::string& name, const std::string& version, const std::string& url, const std::string& sig,
                        std::optional<std::size_t> size = std::nullopt) {
      write_file(w.www + "/" + name, manifest_text(version, url, sig, size));
    };
    // The address leads through a redirect that stays on https, so the plain success case also
    // covers following one.
    manifest("latest.json", "0.2.0", w.https("redirect/https/app-0.2.0"), good_sig);
    manifest("current.json", kInstalledVersion, w.https("app-0.2.0"), good_sig);
    manifest("tampered.json", "0.2.0", w.https("app-0.2.0-tampered"), good_sig);
    manifest("other-key.json", "0.2.0", w.https("app-0.2.0"), other_sig);
    // Manifest and first address are https; only the redirect target is http.
    manifest("to-http.json", "0.2.0", w.https("redirect/http/app-0.2.0"), good_sig);
    manifest("http-url.json", "0.2.0", w.http("app-0.2.0"), good_sig);
    const std::size_t size = w.payload.size();
    // States the true size, 600,000, for a download whose response does not announce a length.
    manifest("unsized.json", "0.2.0", w.https("unsized/app-0.2.0"), good_sig, size);
    // The manifest allows 599,999 bytes and the response announces no length, so the excess only
    // shows while the data arrives.
    manifest("longer-than-manifest.json", "0.2.0", w.https("unsized/app-0.2.0"), good_sig, size - 1);
    // Same limit, but here the response announces 600,000, which is enough to refuse before
    // reading.
    manifest("announced-beyond-manifest.json", "0.2.0", w.https("app-0.2.0"), good_sig, size - 1);
    // No size in the manifest, so the updater's own ceiling is the only limit that applies.
    manifest("announced-beyond-ceiling.json", "0.2.0", w.https("oversize/app-0.2.0"), good_sig);
    // Cut off after the version key, so it is not valid JSON.
    write_file(w.www + "/broken.json", "{ \"version\": ");
  }

  static void TearDownTestSuite() {
    // Kill, wait, then release: the process has ended before its directory is removed.
    world->server.kill();  // by its process id
    world->server.waitForFinished(-1);
    world.reset();
  }

 protected:
  void SetUp() override {
    // A fatal failure here skips the test body. Otherwise a test without a server would go on to
    // dereference a null world or fail with misleading errors.
    ASSERT_TRUE(world && world->server.state() == QProcess::Running);
    // The directory is a member of the fixture and so new for each test; an install in one test
    // cannot be seen in the next.
    target_ = install_dir_.path().toStdString() + "/quorvale";
    write_file(target_, kOldProgram);
    ::chmod(target_.c_str(), 0755);
    // The log grows over the whole suite; remembering its length here lets requests() return this
    // test's lines only.
    log_start_ = world->log_lines().size();
  }

  // What the loopback servers were asked since this test began.
  std::vector<std::string> requests() const {
    auto lines = world->log_lines();
    return {lines.begin() + static_cast<std::ptrdiff_t>(log_start_), lines.end()};
  }
  bool plain_http_asked() const {
    // Log lines start with the scheme and a space. The space matters: "https ..." has an "s" in
    // that place and does not match.
    for (const auto& r : requests())
      if (r.rfind("http ", 0) == 0) return true;
    return false;
  }
  std::vector<std::string> install_dir_entries() const {
    std::vector<std::string> out;
    // Hidden entries are listed too, so a staged file with a leading dot cannot go unnoticed.
    for (const auto& e : QDir(install_dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
      out.push_back(e.toStdString());
    return out;
  }
  unsigned target_mode() const {
    struct stat st {};
    ::stat(target_.c_str(), &st);
    // Drops the file type and keeps the permission bits together with setuid, setgid and sticky,
    // so an unwanted special bit would fail the comparison with 0755.
    return st.st_mode & 07777;
  }

  QTemporaryDir install_dir_;
  std::string target_;
  std::size_t log_start_ = 0;
};

// `value` is filled when ok is true, `error` when it is false; the other one keeps its default.
struct Answer {
  bool ok = false;
  json value;
  std::string error;
};

// A page in the main window, as far as the updater can tell: calls arrive through a real bridge,
// answers and channel messages leave through it, in the order the page would see them.
class Page {
 public:
  // Environment variables belong to the process, not to the Page, so they are set before the
  // updater is initialised and replaced by each new Page.
  Page(std::vector<std::string> endpoints, std::string pubkey, const std::string& target, bool trust_test_ca = true) {
    qputenv("QUORVALE_UPDATE_TARGET", QByteArray::fromStdString(target));
    if (trust_test_ca) {
      qputenv("QUORVALE_UPDATE_CA_FILE", QByteArray::fromStdString(world->cert));
    } else {
      // Unset explicitly, because an earlier Page in the same process may have left the test
      // certificate in place.
      qunsetenv("QUORVALE_UPDATE_CA_FILE");
    }
    shell::AppConfig config;
    config.product_name = "Quorvale";
    config.version = kInstalledVersion;
    config.updater = {std::move(endpoints), std::move(pubkey)};
    // The shell gets no plugins of its own; the updater is initialised by hand below and route()
    // does the dispatching.
    shell_ = std::make_unique<shell::Shell>(shell::Context{config, nullptr}, std::unordered_map<std::type_index, std::any>{},
                                            std::vector<std::unique_ptr<shell::Plugin>>{}, nullptr);
    updater_.init(*shell_);
    resources_ = updater_.resources_plugin();
    bridge_ = std::make_unique<shell::Bridge>("main", [this](shell::CommandCall call) { route(call); }, bytes_);
    // Any kind other than "json" is taken as an error whose payload is plain text, so only the
    // "json" kind is parsed.
    QObject::connect(bridge_.get(), &shell::Bridge::answered, [this](int id, const QString& kind, const QString& payload) {
      Answer a;
      a.ok = kind == "json";
      if (a.ok) a.value = json::parse(payload.toStdString());
      else a.error = payload.toStdString();
      answers_[id] = a;
    });
    // Appended in order of arrival, which lets the tests check that Started comes first and
    // Finished last.
    QObject::connect(bridge_.get(), &shell::Bridge::channelMessage, [this](int channel, const QString& payload) {
      messages_[channel].push_back(json::parse(payload.toStdString()));
    });
  }

  // Makes an asynchronous command look synchronous: it runs the event loop until the answer with
  // this id has been stored. There is no time limit, so a command that is never answered hangs the
  // test.
  Answer call(const std::string& command, const json& args = json::object()) {
    const int id = next_id_++;
    bridge_->invoke(id, QString::fromStdString(command), QString::fromStdString(args.dump()));
    while (!answers_.count(id)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return answers_[id];
  }

  // Returns 0 when there is no offer. The check inside is an EXPECT because ASSERT cannot be used
  // in a function that returns a value; a caller that cannot go on without an id has to test for 0
  // itself.
  std::uint64_t check_for_rid() {
    const Answer a = call("plugin:updater|check");
    EXPECT_TRUE(a.ok && a.value.is_object()) << a.error << a.value;
    return a.ok && a.value.contains("rid") ? a.value["rid"].get<std::uint64_t>() : 0;
  }

  // For rid 5 and channel 7 this gives {"rid":5,"onEvent":{"__quorvaleChannel":7}}.
  static json with_channel(std::uint64_t rid, int channel) { return {{"rid", rid}, {"onEvent", {{"__quorvaleChannel", channel}}}}; }
  // A channel that never received anything yields an empty list, so callers may ask for it without
  // checking first.
  const std::vector<json>& messages(int channel) { return messages_[channel]; }

 private:
  // As the shell does: "plugin:<name>|<command>" goes to the plugin of that name.
  void route(shell::CommandCall& call) {
    const auto bar = call.name.find('|');
    // "plugin:" is 7 characters long. For "plugin:updater|check" the bar is at 14, so the service
    // is the 7 characters from 7, "updater", and the command is "check".
    const std::string service = call.name.substr(7, bar - 7);
    // The cast gives both list elements the same pointer type. A plugin that returns false from
    // handle() has not taken the call, and the search goes on.
    for (shell::Plugin* p : {static_cast<shell::Plugin*>(&updater_), resources_.get()}) {
      if (p->name() == service && p->handle(call.name.substr(bar + 1), call)) return;
    }
    // An unknown command still gets an answer; without it call() would wait forever.
    call.respond(shell::fail("not found"));
  }

  // Declared before the updater, so it is destroyed after the plugin that was initialised with it.
  std::unique_ptr<shell::Shell> shell_;
  shell::UpdaterPlugin updater_;
  std::unique_ptr<shell::Plugin> resources_;
  std::map<int, Answer> answers_;
  std::map<int, std::vector<json>> messages_;
  int next_id_ = 1;
  shell::BytesStore bytes_;
  std::unique_ptr<shell::Bridge> bridge_;  // last: goes first, before what its handlers touch
};

// Endpoints are written "https:<path>" or "http:<path>" on the loopback servers.
std::vector<std::string> endpoints(const std::vector<std::string>& addresses) {
  std::vector<std::string> out;
  // Cuts off 6 characters for "https:" and 5 for "http:", so "https:latest.json" becomes
  // latest.json on the https port. The case tables need this short form because they are built
  // before the server has chosen its ports.
  for (const auto& s : addresses) out.push_back(s.rfind("https:", 0) == 0 ? world->https(s.substr(6)) : world->http(s.substr(5)));
  return out;
}

struct CheckCase {
  const char* name;
  std::vector<std::string> endpoints;
  bool with_key = true;
  // When false, the Page names no extra CA file, and the self-signed test certificate has nothing
  // to vouch for it.
  bool trust_test_ca = true;
  const char* expect;  // "offer", "null", or a piece of the error text
};

class Check : public UpdaterTest, public ::testing::WithParamInterface<CheckCase> {};

// Runs a single check and compares the answer with the case, then looks at the request log, since
// a right answer could still hide a forbidden request.
TEST_P(Check, Answers) {
  const auto& c = GetParam();
  Page page(endpoints(c.endpoints), c.with_key ? world->trusted.configured() : "", target_, c.trust_test_ca);
  const Answer a = page.call("plugin:updater|check");
  const std::string expect = c.expect;
  if (expect == "offer") {
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_TRUE(a.value["rid"].is_number_unsigned()) << a.value;
    EXPECT_EQ(a.value["version"], "0.2.0");
    EXPECT_EQ(a.value["currentVersion"], kInstalledVersion);
    EXPECT_EQ(a.value["body"], kNotes);
    EXPECT_EQ(a.value["date"], kDate);
  } else if (expect == "null") {
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_TRUE(a.value.is_null()) << a.value;
  } else {
    ASSERT_FALSE(a.ok) << a.value;
    // Looks for a piece of the text, so the rest of the message may change without breaking the
    // test.
    EXPECT_NE(a.error.find(expect), std::string::npos) << a.error;
  }
  // Holds for every case, also those that name an http endpoint or are redirected to one: the
  // refusal has to come before the request is sent.
  EXPECT_FALSE(plain_http_asked());
  if (!c.with_key) {
    EXPECT_TRUE(requests().empty()) << "an updater without a key fetched something";
  }
}

// In "first valid manifest decides" the first three endpoints are refused, missing and broken, so
// the fourth gives the offer. The fifth would answer null, which shows that a later valid manifest
// does not override an earlier one.
INSTANTIATE_TEST_SUITE_P(
    Endpoints, Check,
    ::testing::Values(
        CheckCase{"newer version offered", {"https:latest.json"}, true, true, "offer"},
        CheckCase{"installed version answers null", {"https:current.json"}, true, true, "null"},
        CheckCase{"first valid manifest decides",
                  {"http:latest.json", "https:missing.json", "https:broken.json", "https:latest.json", "https:current.json"},
                  true, true, "offer"},
        CheckCase{"http endpoint refused", {"http:latest.json"}, true, true, "https only"},
        CheckCase{"redirect to http refused", {"https:redirect/http/latest.json"}, true, true, "https only"},
        CheckCase{"certificate checks stay on", {"https:latest.json"}, true, false, "No update endpoint"},
        CheckCase{"without a key updates are disabled", {"https:latest.json"}, false, true, "Updates are disabled"}),
    unit::ByName{});

struct DownloadCase {
  const char* name;
  const char* manifest;
  const char* error;  // empty: installs
  // Says whether the Started message is expected to carry contentLength; it matters only for cases
  // that install.
  bool length_announced = true;
  bool refused_unread = false;  // before a byte of the download was taken in
};

class DownloadAndInstall : public UpdaterTest, public ::testing::WithParamInterface<DownloadCase> {};

// Each case checks first, then downloads and installs in one command. Whatever the outcome, the
// target keeps its mode, nothing else remains in its directory and no plain http request is made.
TEST_P(DownloadAndInstall, InstallsOnlyWhatIsSigned) {
  const auto& c = GetParam();
  Page page({world->https(c.manifest)}, world->trusted.configured(), target_);
  const std::uint64_t rid = page.check_for_rid();
  // Refused downloads also need a valid offer: the manifest itself is acceptable and the fault
  // only shows in the download.
  ASSERT_NE(rid, 0u);
  const Answer a = page.call("plugin:updater|download_and_install", Page::with_channel(rid, 7));

  if (std::string(c.error).empty()) {
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_TRUE(a.value.is_null());
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print 600,000 random bytes on failure.
    EXPECT_TRUE(read_file(target_) == world->payload) << "the installed program is not the download";
    const auto& m = page.messages(7);
    // Started, at least one Progress and Finished.
    ASSERT_GE(m.size(), 3u);
    // Without an announced length the data object is empty; the field is absent, not null or 0.
    const json started = c.length_announced ? json{{"contentLength", world->payload.size()}} : json::object();
    EXPECT_EQ(m.front(), (json{{"event", "Started"}, {"data", started}}));
    EXPECT_EQ(m.back(), (json{{"event", "Finished"}}));
    std::size_t sum = 0;
    // Skips the first and the last message, checked above. The chunk lengths in between must add
    // up to the full 600,000, so no part goes unreported or is counted twice.
    for (std::size_t i = 1; i + 1 < m.size(); ++i) {
      ASSERT_EQ(m[i]["event"], "Progress") << i;
      sum += m[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(sum, world->payload.size());
  } else {
    ASSERT_FALSE(a.ok) << a.value;
    EXPECT_NE(a.error.find(c.error), std::string::npos) << a.error;
    EXPECT_EQ(read_file(target_), kOldProgram);
    // Not even a Started message may arrive when the announced length alone is reason to refuse.
    if (c.refused_unread) {
      EXPECT_TRUE(page.messages(7).empty()) << page.messages(7).front();
    }
  }
  // The new program has to be executable like the old one, and a refused download must not alter
  // the mode either.
  EXPECT_EQ(target_mode(), 0755u);
  EXPECT_EQ(install_dir_entries(), std::vector<std::string>{"quorvale"}) << "a staged file was left behind";
  EXPECT_FALSE(plain_http_asked());
}

// The two "larger than announced" cases differ in when the excess is noticed: while the data
// arrives, or from the announced length before anything is read. The ceiling, 536870912 bytes, is
// 512 MiB and applies although that manifest gives no size.
INSTANTIATE_TEST_SUITE_P(
    Downloads, DownloadAndInstall,
    ::testing::Values(DownloadCase{"signed download installs through an https redirect", "latest.json", ""},
                      DownloadCase{"tampered download refused", "tampered.json", "does not match its signature"},
                      DownloadCase{"download signed with another key refused", "other-key.json", "another key"},
                      DownloadCase{"download redirected to http refused", "to-http.json", "https only"},
                      DownloadCase{"http download address refused", "http-url.json", "https only"},
                      DownloadCase{"signed download of unannounced length installs", "unsized.json", "", false},
                      DownloadCase{"download longer than the manifest says refused", "longer-than-manifest.json",
                                   "larger than announced", false},
                      DownloadCase{"announced length beyond the manifest's refused unread",
                                   "announced-beyond-manifest.json", "larger than announced", true, true},
                      DownloadCase{"announced length beyond the ceiling refused unread",
                                   "announced-beyond-ceiling.json", "at most 536870912", true, true}),
    unit::ByName{});

// The two separate commands share the rid: download keeps its result with the update, and only
// install replaces the target.
TEST_F(UpdaterTest, SplitDownloadLeavesTheProgramAloneUntilInstall) {
  Page page({world->https("latest.json")}, world->trusted.configured(), target_);
  const std::uint64_t rid = page.check_for_rid();

  // Installing before downloading must fail without using up the rid, which the later steps still
  // need.
  const Answer early = page.call("plugin:updater|install", {{"rid", rid}});
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(read_file(target_), kOldProgram);

  const Answer downloaded = page.call("plugin:updater|download", Page::with_channel(rid, 3));
  ASSERT_TRUE(downloaded.ok) << downloaded.error;
  // The download is complete at this point, yet the target still holds the old program.
  EXPECT_EQ(read_file(target_), kOldProgram);
  EXPECT_EQ(page.messages(3).back(), (json{{"event", "Finished"}}));

  const Answer installed = page.call("plugin:updater|install", {{"rid", rid}});
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_TRUE(read_file(target_) == world->payload);
  EXPECT_EQ(target_mode(), 0755u);
  EXPECT_EQ(install_dir_entries(), std::vector<std::string>{"quorvale"});
}

// Once closed, the rid is worthless for the updater as well as for a second close, so both must
// answer with an error.
TEST_F(UpdaterTest, ClosingReleasesTheUpdate) {
  Page page({world->https("latest.json")}, world->trusted.configured(), target_);
  const std::uint64_t rid = page.check_for_rid();
  EXPECT_TRUE(page.call("plugin:resources|close", {{"rid", rid}}).ok);

  const Answer after = page.call("plugin:updater|download_and_install", Page::with_channel(rid, 1));
  EXPECT_FALSE(after.ok);
  EXPECT_FALSE(page.call("plugin:resources|close", {{"rid", rid}}).ok);
  EXPECT_EQ(read_file(target_), kOldProgram);
  // The manifest was fetched before the close and may be in the log. The payload's name may not
  // appear, not even in the redirect address that leads to it.
  for (const auto& r : requests()) EXPECT_EQ(r.find("app-0.2.0"), std::string::npos) << "downloaded after close: " << r;
}

}  // namespace
