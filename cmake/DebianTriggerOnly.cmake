# Run by CPack once the packages are made (CPACK_POST_BUILD_SCRIPTS): CPack gives a package that
# holds shared libraries under /usr/lib a postinst and a postrm that only call ldconfig, and
# offers no way to leave them out but scripts of one's own. The library package renews the
# loader's cache through dpkg's ldconfig trigger instead, as Debian's library packages do, so
# the two scripts are taken out of it again and it is packed anew, with no maintainer scripts.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${deb} NAME)
  if(NOT name MATCHES "^${CPACK_DEBIAN_LIBS_PACKAGE_NAME}_.*[.]deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/triggers triggers)
  if(NOT triggers MATCHES "ldconfig")
    message(FATAL_ERROR "${name} has no ldconfig trigger: its postinst and postrm stay")
  endif()
  file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  # Owned by root, whoever packs it; compressed as CPack compresses.
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
