# Sourced by the bench scripts and the packet matrix: the other NTP programs they run.
#
# chronyd and ntpd are unpacked from Debian's packages into a folder, never installed: installing
# either would replace the system's time service and start a daemon that sets the clock.
# sntp (ntpsec's ntpdig) is installed as a package; it only reports unless told to set the clock.
# ntpdate is ntpsec's shell wrapper around ntpdig, unpacked too, because its package installs
# hooks that set the clock whenever a network interface comes up.

# fetch_peers DIR: unpacks chrony, ntpsec and ntpsec-ntpdate into DIR/root (once).
fetch_peers() {
  local dir=$1
  mkdir -p "$dir"
  if [ ! -x "$dir/root/usr/sbin/chronyd" ] || [ ! -x "$dir/root/usr/sbin/ntpd" ] ||
     [ ! -x "$dir/root/usr/sbin/ntpdate" ]; then
    (cd "$dir" && rm -f ./*.deb && apt-get download chrony ntpsec ntpsec-ntpdate >/dev/null 2>&1) || {
      apt-get update -qq && (cd "$dir" && apt-get download chrony ntpsec ntpsec-ntpdate >/dev/null)
    }
    local deb
    for deb in "$dir"/*.deb; do dpkg-deb -x "$deb" "$dir/root"; done
  fi
  CHRONYD=$dir/root/usr/sbin/chronyd
  NTPD=$dir/root/usr/sbin/ntpd
  NTPDATE=$dir/root/usr/sbin/ntpdate
}
