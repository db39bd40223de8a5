/*
 * Runs short Python scripts to encode and decode binary property lists, keeping script and data in
 * a TempDir that outlives the command.
 */
#include "support/plist_py.hpp"

#include "support/tools.hpp"

namespace tw_test {

// The expression is pasted into the script as code; if it raises, the result is an empty vector.
std::vector<std::uint8_t> py_plist(const std::string& python_expression) {
  TempDir dir;
  const auto script = dir.write("make.py", "import plistlib, sys\nsys.stdout.buffer.write(plistlib.dumps(" +
                                               python_expression + ", fmt=plistlib.FMT_BINARY, sort_keys=False))\n");
  const auto result = run_command("python3 '" + script.string() + "'");
  return result.status == 0 ? bytes_of(result.output) : std::vector<std::uint8_t>{};
}

nlohmann::ordered_json py_read_plist(const std::vector<std::uint8_t>& bytes) {
  TempDir dir;
  const auto data = dir.write("body.plist", bytes);
  const auto script = dir.write("read.py",
                                "import json, plistlib, sys\n"
                                "value = plistlib.loads(open(sys.argv[1], 'rb').read())\n"
                                "print(json.dumps(value, default=lambda b: b.hex()))\n");
  const auto result = run_command("python3 '" + script.string() + "' '" + data.string() + "' 2>/dev/null");
  // A value that is neither JSON nor bytes, such as a date, has no hex() and also ends here as
  // null.
  if (result.status != 0) return nullptr;
  return nlohmann::ordered_json::parse(result.output);
}

}  // namespace tw_test
