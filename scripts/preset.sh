# Sourced by the build scripts: the preset to use for a preset name. Under CI (CI=true) each
# preset has a twin that turns warnings into errors; everyone else builds without -Werror.
ci_preset() {
  if [ "${CI:-}" = true ]; then echo "ci-$1"; else echo "$1"; fi
}
