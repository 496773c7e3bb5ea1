# Sourced by the Windows test scripts: brings up and tears down a private wine prefix.
# A prefix is made fresh for each run; wine keeps its server alive (-p) for the whole run so
# that every test starts in well under a second instead of booting wine again.

wine_env_up() {
  local root=$1
  mkdir -p "$root/home" "$root/prefix"
  export WINEPREFIX="$root/prefix" HOME="$root/home"
  export WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
  timeout 60 wineserver -p
  # A first run boots the prefix; its output must go nowhere or later captures can hang.
  timeout 180 wine cmd /c exit 0 >/dev/null 2>&1 </dev/null || true
  timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 </dev/null
  timeout 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null
  # The desktop process picks its graphics driver when it starts: restart wine so that it
  # comes up with the null driver set above.
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
  timeout 60 wineserver -p
  timeout 120 wine cmd /c exit 0 >/dev/null 2>&1 </dev/null || true
  export QUORVEL_WINE_READY=1
}

wine_env_down() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
}
