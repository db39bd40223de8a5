// Build-time tool: packs the web client's build output into a table compiled into the executable.
// Every file becomes one Brotli stream (identical files share one), script files and each page's
// inline scripts get their SHA-256 CSP sources.
//
//   asset_pack <build output dir> <output dir>
// writes <output dir>/assets_blob.bin and <output dir>/assets_table.cpp.

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string sha256_source(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) != 1) throw std::runtime_error("sha256");
  std::string b64(4 * ((len + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len));
  b64.resize(n);
  return "'sha256-" + b64 + "'";
}

std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The text of every <script> element without a src attribute, exactly as it stands in the file.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  const std::string low = lower(html);
  for (std::size_t pos = 0; (pos = low.find("<script", pos)) != std::string::npos;) {
    auto tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) break;
    const std::string tag = low.substr(pos, tag_end - pos);
    auto close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    bool has_src = false;
    for (std::size_t a = 0; (a = tag.find("src", a)) != std::string::npos; a += 3) {
      const char before = tag[a - 1];
      std::size_t after = a + 3;
      while (after < tag.size() && std::isspace(static_cast<unsigned char>(tag[after]))) ++after;
      if (std::isspace(static_cast<unsigned char>(before)) && after < tag.size() && tag[after] == '=') has_src = true;
    }
    if (!has_src) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close;
  }
  return out;
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: asset_pack <build output dir> <output dir>\n";
    return 2;
  }
  try {
    const fs::path root = fs::canonical(argv[1]);
    const fs::path out_dir = argv[2];
    fs::create_directories(out_dir);

    std::map<std::string, std::string> files;  // key -> bytes, sorted by key
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      files["/" + fs::relative(e.path(), root).generic_string()] = read_file(e.path());
    }
    if (!files.count("/index.html")) throw std::runtime_error("the build output has no index.html");

    std::string blob;
    std::map<std::string, std::pair<std::size_t, std::size_t>> stream_of_content;  // content hash -> stream
    std::vector<std::tuple<std::string, std::size_t, std::size_t>> entries;
    std::vector<std::string> script_hashes;
    std::vector<std::pair<std::string, std::vector<std::string>>> pages;
    for (const auto& [key, bytes] : files) {
      const std::string content_id = sha256_source(bytes);
      auto it = stream_of_content.find(content_id);
      if (it == stream_of_content.end()) {
        const std::string packed = compress(bytes);
        while (blob.size() % 16) blob.push_back('\0');
        it = stream_of_content.emplace(content_id, std::make_pair(blob.size(), packed.size())).first;
        blob += packed;
      }
      entries.emplace_back(key, it->second.first, it->second.second);
      const bool script = key.size() > 3 && (key.ends_with(".js") || key.ends_with(".mjs"));
      if (script) script_hashes.push_back(content_id);
      if (key.ends_with(".html")) {
        std::vector<std::string> hashes;
        for (const auto& s : inline_scripts(bytes)) hashes.push_back(sha256_source(s));
        pages.emplace_back(key, std::move(hashes));
      }
    }

    const fs::path blob_path = fs::absolute(out_dir / "assets_blob.bin");
    std::ofstream(blob_path, std::ios::binary) << blob;

    std::ostringstream cpp;
    cpp << "// Generated by asset_pack from the web client's build output. Do not edit.\n"
        << "#include \"shell/asset_table.h\"\n\n"
        << "__asm__(\".section .rodata\\n.balign 16\\n.global quorvale_assets_blob\\nquorvale_assets_blob:\\n"
        << ".incbin \\\"" << blob_path.generic_string() << "\\\"\\n.global quorvale_assets_blob_end\\n"
        << "quorvale_assets_blob_end:\\n.previous\\n\");\n"
        << "extern \"C\" const unsigned char quorvale_assets_blob[];\n"
        << "extern \"C\" const unsigned char quorvale_assets_blob_end[];\n\n"
        << "namespace shell {\nnamespace {\nusing namespace std::string_view_literals;\n"
        << "constexpr AssetEntry kEntries[] = {\n";
    for (const auto& [key, off, size] : entries) cpp << "  {" << cpp_string(key) << "sv, " << off << ", " << size << "},\n";
    cpp << "};\nconstexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& h : script_hashes) cpp << "  " << cpp_string(h) << "sv,\n";
    if (script_hashes.empty()) cpp << "  \"\"sv,\n";
    cpp << "};\n";
    int n = 0;
    for (const auto& [key, hashes] : pages) {
      cpp << "constexpr std::string_view kPage" << n++ << "[] = {";
      for (const auto& h : hashes) cpp << cpp_string(h) << "sv, ";
      if (hashes.empty()) cpp << "\"\"sv";
      cpp << "};\n";
    }
    cpp << "const PageHashes kPages[] = {\n";
    n = 0;
    for (const auto& [key, hashes] : pages) {
      cpp << "  {" << cpp_string(key) << "sv, std::span<const std::string_view>(kPage" << n++ << ", "
          << hashes.size() << ")},\n";
    }
    cpp << "};\n}  // namespace\n\n"
        << "const AssetTable& embedded_assets() {\n"
        << "  static const AssetTable table{\n"
        << "      kEntries,\n"
        << "      std::span<const unsigned char>(quorvale_assets_blob, quorvale_assets_blob_end),\n"
        << "      std::span<const std::string_view>(kScriptHashes, " << script_hashes.size() << "),\n"
        << "      kPages};\n"
        << "  return table;\n}\n\n}  // namespace shell\n";
    std::ofstream(out_dir / "assets_table.cpp") << cpp.str();
    std::cout << "asset_pack: " << entries.size() << " files, " << stream_of_content.size() << " streams, "
              << blob.size() << " bytes\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "asset_pack: " << e.what() << "\n";
    return 1;
  }
}
