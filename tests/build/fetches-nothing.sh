#!/bin/sh
# Building a program that starts no server must not unpack the servers (that needs the package archive), while
# one that starts them must: ninja's commands for each show which.
# Usage: fetches-nothing.sh BUILD_DIR NINJA SERVER_TARGET NO_SERVER_TARGET...
set -u
build=$1 ninja=$2 serving=$3
shift 3
fetches() {
    commands=$("$ninja" -C "$build" -t commands "$1") || { echo "ninja cannot list the commands of $1"; exit 2; }
    case $commands in *fetch-peer-daemons*) return 0 ;; esac
    return 1
}
for quiet in "$@"; do
    if fetches "$quiet"; then
        echo "building $quiet unpacks the FTP servers, though it starts none"
        exit 1
    fi
done
if ! fetches "$serving"; then
    echo "building $serving does not unpack the FTP servers it starts"
    exit 1
fi
echo "$* build without the servers; $serving unpacks them"
