# Lays out the install medium: installmenu at the top with the Qt it needs
# beside it, each installer in its folder with the package it installs.
#
#   MEDIUM_DIR/installmenu
#   MEDIUM_DIR/lib/libQt6….so.6 …, MEDIUM_DIR/lib/platforms/libqxcb.so
#   MEDIUM_DIR/Mouse/Setup.exe   MEDIUM_DIR/Mouse/harnel_<version>_<arch>.deb
#   MEDIUM_DIR/VELKO/Setup.exe   MEDIUM_DIR/VELKO/sorbel_<version>_<arch>.deb
#
# Run by the medium target (and the packaging tests): cmake -DBINARY_DIR=…
# -DMEDIUM_DIR=… -DPACKAGE_DIR=… -DINSTALLMENU=… -DSETUP_DIR=… -DCPACK=…
# -DQT_PLATFORM_PLUGIN=… -DDESKTOP_LIBRARIES=… -DSTRIP=… -P LayOutMedium.cmake.
# CPack works in PACKAGE_DIR.
cmake_policy(VERSION 3.25)
foreach(var BINARY_DIR MEDIUM_DIR PACKAGE_DIR INSTALLMENU SETUP_DIR CPACK QT_PLATFORM_PLUGIN
            DESKTOP_LIBRARIES STRIP)
  if(NOT ${var})
    message(FATAL_ERROR "LayOutMedium.cmake needs -D${var}=…")
  endif()
endforeach()

set(package_dir ${PACKAGE_DIR})
file(REMOVE_RECURSE ${package_dir} ${MEDIUM_DIR})
execute_process(
  COMMAND ${CPACK} --config ${BINARY_DIR}/CPackConfig.cmake -B ${package_dir}
  RESULT_VARIABLE failed
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(failed)
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()

file(MAKE_DIRECTORY ${MEDIUM_DIR})
file(COPY ${INSTALLMENU} DESTINATION ${MEDIUM_DIR})
get_filename_component(launcher ${INSTALLMENU} NAME)
execute_process(COMMAND ${STRIP} ${MEDIUM_DIR}/${launcher} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${STRIP} ${MEDIUM_DIR}/${launcher} failed")
endif()

# installmenu is the one program a desktop without Qt 6 must start: it
# carries what ldd says it and its X11 platform plugin load, except what every
# desktop has (DESKTOP_LIBRARIES). installmenu's run path is $ORIGIN/lib.
file(STRINGS ${DESKTOP_LIBRARIES} on_every_desktop REGEX "^[^#]")
set(carried_dir ${MEDIUM_DIR}/lib)
file(MAKE_DIRECTORY ${carried_dir}/platforms)
file(COPY ${QT_PLATFORM_PLUGIN} DESTINATION ${carried_dir}/platforms)
set(carried)
foreach(program ${INSTALLMENU} ${QT_PLATFORM_PLUGIN})
  execute_process(COMMAND ldd ${program} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "ldd ${program} failed")
  endif()
  string(REPLACE "\n" ";" listing "${listing}")
  foreach(line ${listing})
    if(line MATCHES "^[ \t]*([^ \t]+) => not found")
      message(FATAL_ERROR "${program} needs ${CMAKE_MATCH_1}, which this machine lacks")
    elseif(line MATCHES "^[ \t]*([^ \t]+) => (/[^ \t]+)")
      set(soname ${CMAKE_MATCH_1})
      set(path ${CMAKE_MATCH_2})
      if(NOT soname IN_LIST on_every_desktop AND NOT soname IN_LIST carried)
        list(APPEND carried ${soname})
        # Under its soname, the name the loader looks for.
        file(REAL_PATH ${path} file)
        file(COPY_FILE ${file} ${carried_dir}/${soname})
      endif()
    endif()
  endforeach()
endforeach()
list(SORT carried)
string(REPLACE ";" " " carried "${carried}")
message(STATUS "installmenu carries: ${carried}")
foreach(pair "Mouse:harnel" "VELKO:sorbel")
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 folder)
  list(GET pair 1 package)
  file(COPY ${SETUP_DIR}/${folder}/Setup.exe DESTINATION ${MEDIUM_DIR}/${folder})
  file(GLOB debs ${package_dir}/${package}_*.deb)
  if(debs)
    file(COPY ${debs} DESTINATION ${MEDIUM_DIR}/${folder})
  else()
    message(WARNING "No ${package} package was built: ${folder}/Setup.exe will say so.")
  endif()
endforeach()
message(STATUS "Install medium: ${MEDIUM_DIR}")
