# Sourced by the run script: starts the demo HTTPS server on 127.0.0.1 with a fresh test CA, and
# points the program at it and at a sandbox home where SketchUp 2024 and 2025 are installed. The
# home is kept between runs (KELVORA_DEMO_FRESH=1 starts it over); a new one begins with an older
# Kelvora Align in both versions (an update to try) and Kelvora Stairs in 2025 with a file gone (a
# repair to try). KELVORA_DEMO_SERVER=slow sends every file in ten pieces 0.4 s apart,
# KELVORA_DEMO_SERVER=drop ends each download after 300 KB. The demo's tool list is signed by a
# demo key made on the first run (kept in build/demo/signing, with the metadata it signed, so that
# each run's versions are newer), and the demo program folder (build/demo/program) has its root:
# the window says "Verified".
demo=$PWD/build/demo
home=$demo/home
if [ -n "${KELVORA_DEMO_FRESH:-}" ]; then
    rm -rf "$home"
fi
new_home=yes
[ -d "$home" ] && new_home=
rm -rf "$demo/root" "$demo/certs"
mkdir -p "$demo/root"
source build/default/build_info.sh
/usr/bin/python3 scripts/make_demo.py "$demo/root" "$KELVORA_TOOLS_PATH" --large
# The demo maker's keys and metadata, and the program as it is shipped with its root.
signing=$demo/signing
repo=$demo/root${KELVORA_TOOLS_PATH%/}
publish=build/default/app/kelvora-publish
if [ ! -f "$signing/trusted-root.json" ]; then
    rm -rf "$signing"
    "$publish" init "$repo" --keys "$signing/keys" --root-keys 1 --root-threshold 1 >/dev/null
    cp "$repo/metadata/1.root.json" "$signing/trusted-root.json"
else
    mkdir -p "$repo/metadata"
    cp "$signing"/metadata/* "$repo/metadata/"
fi
"$publish" sign "$repo" --keys "$signing/keys" >/dev/null
rm -rf "$signing/metadata"
cp -r "$repo/metadata" "$signing/metadata"
program=$demo/program
rm -rf "$program"
mkdir -p "$program"
for file in build/default/app/*; do
    case $file in
        */kelvora-tools | */kelvora-tools-manager) cp "$file" "$program/" ;;
        *.html | *.js | *.svg | *.ico | *.so) ln -s "$PWD/$file" "$program/" ;;
    esac
done
cp "$signing/trusted-root.json" "$program/"
source scripts/sandbox.sh
sandbox_start "$demo" "$home" 2024 2025
if [ -n "$new_home" ]; then
    echo "Preparing the demo home: an older Kelvora Align, and Kelvora Stairs with a file gone."
    KELVORA_TOOLS_SERVER=$KELVORA_TOOLS_SERVER/root=old build/default/app/kelvora-tools install \
        --years 2024,2025 --tools kelvora_align >/dev/null 2>&1
    build/default/app/kelvora-tools install --years 2025 --tools kelvora_stairs >/dev/null 2>&1
    rm "$home/AppData/Roaming/SketchUp/SketchUp 2025/SketchUp/Plugins/kelvora_stairs.rb"
fi
case ${KELVORA_DEMO_SERVER:-} in
    slow) KELVORA_TOOLS_SERVER+=/slow=400 ;;
    drop) KELVORA_TOOLS_SERVER+=/drop=300000 ;;
    "") ;;
    *) echo "KELVORA_DEMO_SERVER is slow, drop or unset" >&2; exit 2 ;;
esac
echo "Demo server: $KELVORA_TOOLS_SERVER   sandbox home: $home"
