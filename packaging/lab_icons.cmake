# SPDX-License-Identifier: MIT
# The lab's icon, at every size the windows' icons come in: the first game's,
# whose lattice the lab shows when it opens.
#   cmake -Dshare=SHARE -Dout=OUT -P lab_icons.cmake
file(REMOVE_RECURSE ${out})
file(GLOB icons RELATIVE ${share}/icons ${share}/icons/hicolor/*/apps/org.latticegames.coordgame_a.*)
if(NOT icons)
  message(FATAL_ERROR "no icon of coordgame-a under ${share}/icons")
endif()
foreach(icon IN LISTS icons)
  get_filename_component(folder ${icon} DIRECTORY)
  get_filename_component(extension ${icon} LAST_EXT)
  file(MAKE_DIRECTORY ${out}/icons/${folder})
  file(COPY_FILE ${share}/icons/${icon} ${out}/icons/${folder}/org.latticegames.lab${extension})
endforeach()
file(TOUCH ${out}/stamp)
