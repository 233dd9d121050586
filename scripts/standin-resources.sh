# Sourced by the scripts that run the application against a stand-in server on a spare
# port. standin_resources DEST PORT: the resources in DEST (links), with a Config.plist
# whose every address of the configuration is the server's on PORT. Run from the
# project's folder.
standin_resources() {
  local dest=$1 port=$2 entry
  mkdir -p "$dest"
  for entry in resources/*; do
    [ "$(basename "$entry")" = Config.plist ] || ln -s "$PWD/$entry" "$dest/"
  done
  sed -e "s#127.0.0.1:18080#127.0.0.1:$port#g" -e "s#localhost:18080#localhost:$port#g" \
      -e "/<key>pushRelayPort<\/key>/{n;s#<integer>[0-9]*</integer>#<integer>$port</integer>#}" \
      resources/Config.plist >"$dest/Config.plist"
}
