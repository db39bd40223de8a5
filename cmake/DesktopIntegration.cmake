# What a desktop needs to show the application as its own: a desktop entry named by the
# application's identifier (the name the notifications give as their desktop entry), and the icon
# in the sizes of the hicolor theme. The same icon, drawn at the smaller sizes, is compiled into
# `icon_target` so that the windows carry it even when nothing is installed.
#
# `config_json` is the generated configuration (identifier, product name, description);
# `icon_svg` the icon's vector source.
function(quorvale_desktop_integration program icon_target config_json icon_svg)
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  include(GNUInstallDirs)
  file(READ ${config_json} doc)
  string(JSON app_id GET "${doc}" identifier)
  string(JSON app_name GET "${doc}" productName)
  string(JSON app_comment GET "${doc}" description)

  set(out ${CMAKE_CURRENT_BINARY_DIR}/desktop)
  set(sizes 16 22 24 32 48 64 128 256 512)
  # The window icon: enough sizes for a title bar, a task bar and a switcher, no more (the window
  # carries every size it is given as a property).
  set(window_sizes 16 24 32 48 64 128)
  set(pngs "")
  set(window_pngs "")
  foreach(size IN LISTS sizes)
    set(png ${out}/icon-${size}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND ${RSVG_CONVERT} --format=png --width=${size} --height=${size} --output=${png} ${icon_svg}
      DEPENDS ${icon_svg}
      VERBATIM)
    list(APPEND pngs ${png})
    if(size IN_LIST window_sizes)
      list(APPEND window_pngs ${png})
    endif()
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${app_id}.png)
  endforeach()
  install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${app_id}.svg)
  # The sizes the windows do not carry are drawn for the install alone.
  add_custom_target(${program}_icons ALL DEPENDS ${pngs})

  add_custom_command(OUTPUT ${out}/app_icon_data.cpp
    COMMAND ${CMAKE_COMMAND} "-DICONS=${window_pngs}" -DOUT=${out}/app_icon_data.cpp
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_icon.cmake
    DEPENDS ${window_pngs} ${PROJECT_SOURCE_DIR}/cmake/embed_icon.cmake
    VERBATIM)
  target_sources(${icon_target} PRIVATE ${out}/app_icon_data.cpp)

  # Qt names the windows' class after the application's name, which is the product name here.
  get_target_property(program_name ${program} OUTPUT_NAME)
  if(NOT program_name)
    set(program_name ${program})
  endif()
  file(CONFIGURE OUTPUT ${out}/${app_id}.desktop CONTENT
"[Desktop Entry]
Type=Application
Name=${app_name}
Comment=${app_comment}
Exec=${program_name}
Icon=${app_id}
Terminal=false
Categories=Network;InstantMessaging;Chat;
StartupNotify=true
StartupWMClass=${app_name}
")
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${out}/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endfunction()
