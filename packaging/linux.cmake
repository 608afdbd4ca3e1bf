# Linux desktop and shell integration of the programs: man pages, the menu
# entry with its icons, the bash completion; and the two files each Debian
# package carries in /usr/share/doc/PACKAGE (installed only when a component is
# asked for by name, as CPack does, not by a plain `cmake --install`).
find_program(KELVAST_GZIP gzip REQUIRED)

# kelvast_gzip(SOURCE OUTPUT): OUTPUT is SOURCE compressed the way Debian wants
# it (best compression, no name or time stamp inside).
set(KELVAST_GZIPPED)
function(kelvast_gzip source output)
  add_custom_command(OUTPUT ${output} COMMAND ${KELVAST_GZIP} -9nc ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
  set(KELVAST_GZIPPED ${KELVAST_GZIPPED} ${output} PARENT_SCOPE)
endfunction()

set(man_dir ${CMAKE_INSTALL_MANDIR}/man1)
set(share_dir ${CMAKE_INSTALL_DATAROOTDIR})
set(gz_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${gz_dir})

if(TARGET kelvast-snmp)
  kelvast_gzip(${KELVAST_PACKAGING_DIR}/man/kelvast-snmp.1 ${gz_dir}/kelvast-snmp.1.gz)
  install(FILES ${gz_dir}/kelvast-snmp.1.gz DESTINATION ${man_dir} COMPONENT runtime)
  # Written by the build from the option table (cli/CMakeLists.txt).
  install(FILES ${KELVAST_COMPLETION_FILE} DESTINATION ${share_dir}/bash-completion/completions
          COMPONENT runtime)
endif()

if(TARGET kelvast-snmp-test)
  kelvast_gzip(${KELVAST_PACKAGING_DIR}/man/kelvast-snmp-test.1 ${gz_dir}/kelvast-snmp-test.1.gz)
  install(FILES ${gz_dir}/kelvast-snmp-test.1.gz DESTINATION ${man_dir} COMPONENT runtime)
  install(FILES ${KELVAST_PACKAGING_DIR}/desktop/kelvast-snmp-test.desktop
          DESTINATION ${share_dir}/applications COMPONENT runtime)
  install(FILES ${KELVAST_PACKAGING_DIR}/desktop/kelvast-snmp-test.svg
          DESTINATION ${share_dir}/icons/hicolor/scalable/apps COMPONENT runtime)
  # Pictures of the SVG for desktops that want a fixed size (rendered once with
  # rsvg-convert -w N -h N; render them again when the SVG changes).
  file(GLOB icon_pngs ${KELVAST_PACKAGING_DIR}/desktop/kelvast-snmp-test-*.png)
  foreach(png ${icon_pngs})
    string(REGEX MATCH "-([0-9]+)\\.png$" size_match ${png})
    set(size ${CMAKE_MATCH_1})
    install(FILES ${png} DESTINATION ${share_dir}/icons/hicolor/${size}x${size}/apps
            RENAME kelvast-snmp-test.png COMPONENT runtime)
  endforeach()
endif()

if(TARGET kelvast-snmp-workbench)
  kelvast_gzip(${KELVAST_PACKAGING_DIR}/man/kelvast-snmp-workbench.1
               ${gz_dir}/kelvast-snmp-workbench.1.gz)
  install(FILES ${gz_dir}/kelvast-snmp-workbench.1.gz DESTINATION ${man_dir} COMPONENT runtime)
  install(FILES ${KELVAST_PACKAGING_DIR}/desktop/kelvast-snmp-workbench.desktop
          DESTINATION ${share_dir}/applications COMPONENT runtime)
  install(FILES ${KELVAST_PACKAGING_DIR}/desktop/kelvast-snmp-workbench.svg
          DESTINATION ${share_dir}/icons/hicolor/scalable/apps COMPONENT runtime)
endif()

# Debian's copyright and changelog files of each package, and what lintian is
# told to overlook.
kelvast_gzip(${KELVAST_PACKAGING_DIR}/debian/changelog ${gz_dir}/changelog.Debian.gz)
foreach(component_package "runtime;kelvast-snmp" "dev;libkelvast-snmp-dev")
  list(GET component_package 0 component)
  list(GET component_package 1 package)
  install(FILES ${KELVAST_PACKAGING_DIR}/debian/copyright ${gz_dir}/changelog.Debian.gz
          DESTINATION ${share_dir}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${KELVAST_PACKAGING_DIR}/debian/lintian/${package}
          DESTINATION ${share_dir}/lintian/overrides COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

add_custom_target(kelvast_packaging_files ALL DEPENDS ${KELVAST_GZIPPED})
