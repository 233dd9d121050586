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

# demo_sign_in_script LOG: the script steps that sign the stand-in's demo account in from a
# fresh data root as a user would (past the guide, then phone and password), ending on the
# signed-in home. LOG is the stand-in's log, which names the account.
demo_sign_in_script() {
  local log=$1 phone password
  phone=$(sed -n 's#.*demo account (phone / password): \([0-9]*\) / .*#\1#p' "$log" | tail -n 1)
  password=$(sed -n 's#.*demo account (phone / password): [0-9]* / ##p' "$log" | tail -n 1)
  printf '%s' "settle
swipe 320 400 40 400; settle 2
swipe 320 400 40 400; settle 2
tap-at 187 520
settle
tap 手机登录; settle
tap-outlet phoneNumberTextfield; type $phone
tap-outlet passwordTextfield; type $password
tap \"登 录\"
wait-for-text 热门 10; settle 3"
}
