# Lays out Quarn.app from the build, unsigned (run with cmake -P). The file list comes from the
# generated FILES script: APP (the bundle to make), INFO (its Info.json), PROGRAM, HELPER, and
# BESIDE_FILES and BESIDE_FOLDERS, which go beside the program where it looks for them.
# Modes are set here, not taken from the builder's umask, since a signed bundle may hold nothing
# writable by group or others.
include(${FILES})

set(dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(data_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(REMOVE_RECURSE ${APP})
foreach(folder ${APP} ${APP}/Contents ${APP}/Contents/MacOS ${APP}/Contents/Helpers)
  file(MAKE_DIRECTORY ${folder})
  file(CHMOD ${folder} PERMISSIONS ${dir_mode})
endforeach()

file(COPY_FILE ${INFO} ${APP}/Contents/Info.json)
file(CHMOD ${APP}/Contents/Info.json PERMISSIONS ${data_mode})
file(COPY_FILE ${PROGRAM} ${APP}/Contents/MacOS/Quarn)
file(CHMOD ${APP}/Contents/MacOS/Quarn PERMISSIONS ${dir_mode})
file(COPY_FILE ${HELPER} ${APP}/Contents/Helpers/QuarnUpdater)
file(CHMOD ${APP}/Contents/Helpers/QuarnUpdater PERMISSIONS ${dir_mode})
foreach(file ${BESIDE_FILES})
  file(COPY ${file} DESTINATION ${APP}/Contents/MacOS FILE_PERMISSIONS ${dir_mode})
endforeach()
foreach(folder ${BESIDE_FOLDERS})
  file(COPY ${folder} DESTINATION ${APP}/Contents/MacOS FILE_PERMISSIONS ${data_mode} DIRECTORY_PERMISSIONS ${dir_mode})
endforeach()
