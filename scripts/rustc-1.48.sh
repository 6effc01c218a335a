#!/usr/bin/env bash
# Fetches Debian bullseye's rustc 1.48 and cargo 0.47 (Rust 1.46), the oldest
# compiler cairnmark supports, without installing anything system-wide: apt
# runs with a sources list, package lists and cache of its own, downloads the
# pinned packages and `dpkg -x` unpacks them into target/rustc-1.48/root.
# The unpacked tree is kept, so only the first run after a fresh clone (or
# after a change of the package list below) downloads.
#
# Prints nothing when the tree is already there. Run the compiler through
# scripts/msrv-check.sh, which sets LD_LIBRARY_PATH for it.
set -euo pipefail
cd "$(dirname "$0")/.."

# The versions bullseye's main archive has (`apt-cache madison` in the state
# below); the compiler's own libraries and those of its cargo that bookworm
# no longer ships.
packages=(
  rustc=1.48.0+dfsg1-2
  cargo=0.47.0-3+b1
  libstd-rust-1.48=1.48.0+dfsg1-2
  libstd-rust-dev=1.48.0+dfsg1-2
  libllvm11=1:11.0.1-2
  libffi7=3.3-6
  libgit2-1.1=1.1.0+dfsg.1-4+deb11u2
  libhttp-parser2.9=2.9.4-4+deb11u1
  libmbedtls12=2.16.9-0.1
  libmbedx509-0=2.16.9-0.1
  libmbedcrypto3=2.16.9-0.1
  libssh2-1=1.9.0-2+deb11u1
  libssl1.1=1.1.1w-0+deb11u1
)

dir=$PWD/target/rustc-1.48
root=$dir/root
stamp=$root/.packages
if [ -x "$root/usr/bin/rustc" ] && [ "$(cat "$stamp" 2>/dev/null)" = "${packages[*]}" ]; then
  exit 0
fi

# The archive the machine's own apt sources name for its Debian release
# (the entry whose suites include the bare codename), in either format:
# deb822 .sources or one-line .list.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
archive=$(
  { cat /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
    awk -v suite="$codename" '
      /^$/ { uri = "" }
      /^URIs:/ { uri = $2 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite && uri != "") { print uri; exit } }'
)
if [ -z "$archive" ]; then
  archive=$(
    { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
      awk -v suite="$codename" '
        $1 == "deb" {
          i = 2
          if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }  # [options]
          if ($(i + 1) == suite) { print $i; exit }
        }'
  )
fi
if [ -z "$codename" ] || [ -z "$archive" ]; then
  echo "rustc-1.48: no Debian archive for '$codename' in this machine's apt sources" >&2
  exit 1
fi

echo "rustc-1.48: fetching Debian bullseye's rustc 1.48 into $root"
apt_state=$dir/apt
rm -rf "$apt_state" "$root"
mkdir -p "$apt_state/lists/partial" "$apt_state/cache/archives/partial" "$apt_state/debs" "$root"
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive bullseye main" \
  >"$apt_state/sources.list"
apt_options=(
  -o "Dir::Etc::sourcelist=$apt_state/sources.list"
  -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::lists=$apt_state/lists"
  -o "Dir::Cache=$apt_state/cache"
)
# The lists and cache are this script's own, so apt needs no lock of the
# system's and no root; as root, its downloads run as root too (its sandbox
# user cannot write to these directories).
if [ "$(id -u)" -eq 0 ]; then
  apt_options+=(-o "APT::Sandbox::User=root")
fi
apt-get "${apt_options[@]}" -qq update
(cd "$apt_state/debs" && apt-get "${apt_options[@]}" -qq download "${packages[@]}")
for deb in "$apt_state/debs"/*.deb; do
  dpkg -x "$deb" "$root"
done
LD_LIBRARY_PATH="$root/usr/lib/x86_64-linux-gnu" "$root/usr/bin/rustc" --version >/dev/null
printf '%s' "${packages[*]}" >"$stamp"
# The package lists are 40 MB and read only for this download.
rm -rf "$apt_state"
