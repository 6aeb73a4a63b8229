# Run by CPack after it has made the package (CPACK_POST_BUILD_SCRIPTS), with CPACK_PACKAGE_FILES
# naming it. The app, the renderer and both plug-ins each carry the same 30 MB of recordings, some
# 37 MB apart in the archive. CPack's compressors look back a few MB only, so they squeeze each copy
# on its own; xz at level 9 looks back 64 MiB and stores the later copies as references to the first.
# dpkg-deb rebuilds the package from its own members, owned by root as CPack made them.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.contents")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -z9 --build "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
