# The Debian packages, made by CPack's DEB generator (make package, from a build configured with
# -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX=/usr):
#   libzuv-lang0  the shared libraries (libzuv_lang.so.0 and the three beside it)
#   zuv           the commands, their manual pages and bash completion
#   zuv-dev       the public headers, the libraries' development links, the CMake package and the
#                 pkg-config files
# The libraries have a package of their own, named after the language library's soname as
# Debian names library packages, so that another program can use them without the commands and
# a later soname can be installed beside this one. The four share one version and one soname
# number and change together, so they share the package (as libgtk-3-0 holds libgdk-3 too).
# Dependencies on other packages are computed from the binaries (dpkg-shlibdeps); zuv and
# zuv-dev depend on the very version of libzuv-lang0.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zuv)
set(CPACK_PACKAGE_VENDOR "zuv")
set(CPACK_PACKAGE_CONTACT "zuv maintainers <maintainers@users.noreply.c-seed-94dd3d66.example>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL libs runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The commands' libraries are in another of these packages, not installed while they are made:
# dpkg-shlibdeps finds them in the build folder (and the component dependency below names the
# package).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_LIBS_PACKAGE_NAME libzuv-lang${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBS_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME zuv)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION interpreters)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME zuv-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# Each package's description: its synopsis, then the text (lines of at most 80 characters).
set(zuv_package_tools "the interpreter zuv")
if(TARGET zuvdb)
  string(APPEND zuv_package_tools ",\nthe debugger, tracer and line counter zuvdb")
endif()
if(TARGET zuvls)
  string(APPEND zuv_package_tools ",\nthe language server zuvls")
endif()
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "interpreter and tools for zuv, a language of single bits
zuv programs are texts of numbered lines written in 24 upper-case English
keywords; they work on single bits, read and write bit streams, and keep
variables that hold bits or addresses of other variables. This package holds
${zuv_package_tools}
which use the shared language library of libzuv-lang${PROJECT_VERSION_MAJOR}.")
set(CPACK_COMPONENT_LIBS_DESCRIPTION "shared libraries of the zuv language, a language of single bits
The zuv language library (parsing, running and controlling zuv programs), the
bit streams and error values that it shares with its users, and the analyses
that editors show (numerals, references, warnings, layout).")
set(CPACK_COMPONENT_DEV_DESCRIPTION "development files for the zuv language library
The headers, the CMake package (find_package(zuv)) and the pkg-config files
(zuv.pc, zuv-analysis.pc) for programs that parse, run and control zuv
programs through the language library, or show them as editors do.")
set(CPACK_COMPONENT_RUNTIME_DEPENDS libs)
set(CPACK_COMPONENT_DEV_DEPENDS libs)
# What a user of the CMake package and of zuv.pc also needs: pkg-config finds utf8proc.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libutf8proc-dev, pkg-config")
# The shared libraries are found through the dynamic loader's cache, renewed by dpkg's trigger,
# as Debian's library packages do it; the ldconfig calls that CPack writes as maintainer scripts
# are taken out again once the packages are made (DebianTriggerOnly.cmake).
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBS_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianTriggerOnly.cmake)
# Debian's layout in the staged files: manual pages compressed, a changelog for each package.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianLayout.cmake)
include(CPack)
