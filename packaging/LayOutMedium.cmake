# Lays out the install medium: installmenu at the top, each installer in its
# folder with the package it installs.
#
#   MEDIUM_DIR/installmenu
#   MEDIUM_DIR/Mouse/Setup.exe   MEDIUM_DIR/Mouse/harnel_<version>_<arch>.deb
#   MEDIUM_DIR/VELKO/Setup.exe   MEDIUM_DIR/VELKO/sorbel_<version>_<arch>.deb
#
# Run by the medium target (and the packaging tests): cmake -DBINARY_DIR=…
# -DMEDIUM_DIR=… -DPACKAGE_DIR=… -DINSTALLMENU=… -DSETUP_DIR=… -DCPACK=…
# -P LayOutMedium.cmake. CPack works in PACKAGE_DIR.
foreach(var BINARY_DIR MEDIUM_DIR PACKAGE_DIR INSTALLMENU SETUP_DIR CPACK)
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
