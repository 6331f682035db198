# The installed program: `make install` and `make deb` build with
# TV_INSTALLED=ON in a tree of their own. Only that build has install rules,
# so a build's own program, which reads and writes in the current folder,
# is never the one installed.
option(TV_INSTALLED "Build the program to be installed (issue and picture file found as installed)" OFF)
if(NOT TV_INSTALLED)
  return()
endif()

include(GNUInstallDirs)
set(TV_INSTALL_DATA ${CMAKE_INSTALL_DATADIR}/tessavine)
# The issue is looked for beside the program first (relative to its folder),
# so an installation moved whole still finds it; the full path otherwise.
file(RELATIVE_PATH TV_DATA_FROM_BINARY ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_FULL_DATADIR}/tessavine)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/services/places.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  TV_INSTALLED_DATA_FROM_BINARY="${TV_DATA_FROM_BINARY}"
  TV_INSTALLED_DATA_FOLDER="${CMAKE_INSTALL_FULL_DATADIR}/tessavine")

install(TARGETS tessavine RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/issue/tvn.dat DESTINATION ${TV_INSTALL_DATA})

# The manual page, compressed as Debian keeps them; the window edition's
# name leads to the same page.
set(TV_MAN_SOURCE ${CMAKE_SOURCE_DIR}/packaging/tessavine.1)
# The page names the folder the issue is installed in.
set(TV_INSTALLED_DATA ${CMAKE_INSTALL_FULL_DATADIR}/tessavine)
configure_file(${TV_MAN_SOURCE} ${CMAKE_BINARY_DIR}/tessavine.1 @ONLY)
set(TV_MAN_DIR ${CMAKE_INSTALL_MANDIR}/man1)
find_program(TV_GZIP gzip)
if(TV_GZIP)
  set(TV_MAN_PAGE ${CMAKE_BINARY_DIR}/man/tessavine.1.gz)
  add_custom_command(OUTPUT ${TV_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/tessavine.1 ${CMAKE_BINARY_DIR}/man/tessavine.1
    COMMAND ${TV_GZIP} -9nf ${CMAKE_BINARY_DIR}/man/tessavine.1
    DEPENDS ${CMAKE_BINARY_DIR}/tessavine.1
    VERBATIM)
  add_custom_target(tv_man_page ALL DEPENDS ${TV_MAN_PAGE})
else()
  set(TV_MAN_PAGE ${CMAKE_BINARY_DIR}/tessavine.1)
endif()
get_filename_component(TV_MAN_NAME ${TV_MAN_PAGE} NAME)
install(FILES ${TV_MAN_PAGE} DESTINATION ${TV_MAN_DIR})

if(TV_HAVE_WINDOW)
  install(TARGETS tessavine-vga RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  string(REPLACE "tessavine.1" "tessavine-vga.1" TV_VGA_MAN_NAME ${TV_MAN_NAME})
  install(CODE "
    set(link \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_MANDIR}/man1/${TV_VGA_MAN_NAME}\")
    message(STATUS \"Installing: \${link}\")
    file(CREATE_LINK ${TV_MAN_NAME} \${link} SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \${link})")
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/tessavine.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 48 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/tessavine-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME tessavine.png)
  endforeach()
endif()
