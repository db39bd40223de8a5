# Turns the configuration files into a C++ source holding the configuration as JSON text,
# with the build settings (service origin, update endpoints and key) filled in.
function(quorvale_app_config template permissions output)
  set(QUORVALE_UPDATE_ENDPOINTS_JSON "[]")
  foreach(endpoint IN LISTS QUORVALE_UPDATE_ENDPOINTS)
    string(JSON QUORVALE_UPDATE_ENDPOINTS_JSON SET "${QUORVALE_UPDATE_ENDPOINTS_JSON}" 999999 "\"${endpoint}\"")
  endforeach()
  configure_file(${template} ${output}.json @ONLY)
  file(READ ${output}.json doc)
  file(READ ${permissions} perms)
  string(JSON doc SET "${doc}" permissions "${perms}")
  string(JSON productName GET "${doc}" productName)  # fails the configure step on a broken file
  file(CONFIGURE OUTPUT ${output} CONTENT
"// Generated from the configuration files at build time. Do not edit.
#include \"shell/app_config.h\"

std::string_view shell::embedded_app_config_json() {
  static constexpr char kJson[] = R\"QUORVALE_CONFIG(@doc@)QUORVALE_CONFIG\";
  return {kJson, sizeof(kJson) - 1};
}
" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${template} ${permissions})
endfunction()
