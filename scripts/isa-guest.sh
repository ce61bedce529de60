#!/usr/bin/env bash
# A QEMU guest with an emulated AdLib card, for the ISA path's test: boots
# Debian's kernel with an initramfs that holds busybox and hsctool (with the
# shared libraries it loads: Debian ships no static libsoxr, libsndfile,
# libasound or libpulse to link it statically), and plays a module through
# ioport:388 for SECONDS (--end; SIGTERM 3 s later if it is still there)
# while QEMU writes what the card plays to WAV; hsctool's line of how late
# its writes reached the card is printed.
#   scripts/isa-guest.sh HSCTOOL MODULE SECONDS OUT.wav
# Installs qemu-system-x86, linux-image-amd64, busybox-static and cpio when
# missing (as root). KVM where /dev/kvm opens, else TCG. Exit 77, with one
# line, when the guest cannot be had here.
set -euo pipefail
hsctool=${1:?hsctool} module=${2:?module} seconds=${3:?seconds} out=${4:?out.wav}
skip() {
  echo "isa-guest: $1" >&2
  exit 77
}
missing=()
for p in qemu-system-x86 linux-image-amd64 busybox-static cpio; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || skip "needs ${missing[*]}; as root: apt-get install -y ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } > /dev/null 2>&1 \
    || skip "cannot install ${missing[*]}"
fi
kernel=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -1)
[ -r "$kernel" ] || skip "no kernel in /boot"
command -v qemu-system-x86_64 > /dev/null || skip "no qemu-system-x86_64"
qemu-system-x86_64 -device help 2>&1 | grep -q '"adlib"' || skip "this QEMU has no adlib device"

work=$(mktemp -d /tmp/isa-guest.XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,tmp}
cp /bin/busybox "$root/bin/busybox"
for applet in sh mount sleep kill poweroff echo; do ln -s busybox "$root/bin/$applet"; done
strip -o "$root/bin/hsctool" "$hsctool"
# The libraries the loader maps, at their paths, and the loader itself.
for lib in $(ldd "$hsctool" | grep -oE '/[^ ]+'); do
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
done
cp "$module" "$root/song.hsc"
cat > "$root/init" <<INIT
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
echo "guest: playing"
HSC_AUDIO=null HSC_AUDIO_STATS=1 /bin/hsctool play --device ioport:388 /song.hsc --end $seconds < /dev/null \
  > /dev/console 2>&1 &
sleep $((seconds + 3))
kill -TERM \$! 2> /dev/null
sleep 0.5
echo "guest: done"
poweroff -f
INIT
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/initrd.gz"

# KVM first where /dev/kvm opens; a guest that does not come up under it (a
# nested machine's KVM may hang the kernel's boot) runs again under TCG.
run() {  # ACCEL BOOT_SECONDS: false when the guest has not started playing by then
  rm -f "$out"
  qemu-system-x86_64 -M pc -accel "$1" -m 512 -nographic -no-reboot \
    -kernel "$kernel" -initrd "$work/initrd.gz" -append "console=ttyS0 panic=-1 quiet" \
    -audiodev "wav,id=card,path=$out" -device adlib,audiodev=card < /dev/null > "$work/console.log" 2>&1 &
  local qemu=$! i
  for ((i = 0; i < $2 * 10; i++)); do
    grep -q "guest: playing" "$work/console.log" && break
    sleep 0.1
  done
  if ! grep -q "guest: playing" "$work/console.log"; then
    kill "$qemu" 2> /dev/null
    wait "$qemu" 2> /dev/null || true
    return 1
  fi
  for ((i = 0; i < (seconds + 30) * 10; i++)); do
    kill -0 "$qemu" 2> /dev/null || break
    sleep 0.1
  done
  kill "$qemu" 2> /dev/null || true
  wait "$qemu" 2> /dev/null || true
  grep -q "guest: done" "$work/console.log"
}
accel=
if [ -r /dev/kvm ] && [ -w /dev/kvm ] && run kvm 10; then
  accel=kvm
elif run tcg 90; then
  accel=tcg
else
  tail -20 "$work/console.log" >&2
  skip "the guest did not boot and play, under KVM or TCG"
fi
grep -E 'guest:|hsctool' "$work/console.log" >&2 || true
echo "isa-guest: played $seconds s ($accel)" >&2
