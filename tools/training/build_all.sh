#!/usr/bin/env bash
# Rebuilds the seven classifier models from a fixed seed: exports the datasets from synthetic runs
# (vz-dataset-export), trains each model, exports it to ONNX, checks that OpenCV loads it and
# reproduces PyTorch's outputs (vz-model-check, batch sizes N and 1), and writes it into
# vezureda_dederoza/resources/models/ under its fixed file name.
#
#   bash tools/training/build_all.sh                 # everything, seed 20240611
#   VZ_TRAINING_SEED=7 bash tools/training/build_all.sh
#   bash tools/training/build_all.sh shot timer      # only these models (see MODELS below)
#
# Environment: VZ_DATASETS (default datasets/ in the repository; a split/model folder that already
# holds info.json is reused, delete it to export it again), VZ_TRAINING_WORK (default
# build/training: ONNX files and one JSON report per model), VZ_BUILD_DIR (default build),
# VZ_TRAINING_MAX_SECONDS (training time limit per model; default each script's own: 2700 s for
# the primary and recovery shot models, 900 s for the others), VZ_TRAINING_THREADS (torch threads,
# default 2).
# Needs Debian's python3-torch, python3-onnx and python3-numpy (run by /usr/bin/python3).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${VZ_BUILD_DIR:-$root/build}
datasets=${VZ_DATASETS:-$root/datasets}
work=${VZ_TRAINING_WORK:-$build_dir/training}
seed=${VZ_TRAINING_SEED:-20240611}
limit=()
[[ -n ${VZ_TRAINING_MAX_SECONDS:-} ]] && limit=(--max-seconds "$VZ_TRAINING_MAX_SECONDS")
python=/usr/bin/python3

# Training order: the prominence model needs the trained primary and recovery models.
all_models=(shot shot_recovery shot_prominence timer timer_review reload hit)
models=("$@")
[[ ${#models[@]} -eq 0 ]] && models=("${all_models[@]}")

if ! "$python" -c 'import torch, onnx, numpy' 2>/dev/null; then
  echo "Training needs python3-torch, python3-onnx and python3-numpy (apt-get install them)." >&2
  exit 1
fi

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=${VZ_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build_dir" -j "${VZ_JOBS:-2}" --target vz-dataset-export vz-model-check >/dev/null
export VZ_MODEL_CHECK=$build_dir/bin/vz-model-check

dataset_for() {
  case $1 in
    shot | shot_recovery | shot_prominence) echo shot ;;
    timer | timer_review) echo timer ;;
    *) echo "$1" ;;
  esac
}

export_dataset() {
  local dataset=$1 split
  for split in train validation; do
    if [[ -f $datasets/$split/$dataset/info.json ]]; then
      echo "Reusing $datasets/$split/$dataset"
      continue
    fi
    echo "Exporting $datasets/$split/$dataset ..."
    "$build_dir/bin/vz-dataset-export" --model "$dataset" --split "$split" --output "$datasets" \
      --jobs "${VZ_JOBS:-2}"
  done
}

# The prominence model learns from scenes the two spectrum models never saw (their scores on their
# own training rows are too confident): the 1 215 train scenes from seed 1 000 001 620 on, which
# follow the default train export's 1 625 (the script leaves out the five that both hold).
stacking=$datasets/stacking
export_stacking() {
  if [[ -f $stacking/train/shot/info.json ]]; then
    echo "Reusing $stacking/train/shot"
    return
  fi
  echo "Exporting $stacking/train/shot ..."
  "$build_dir/bin/vz-dataset-export" --model shot --split train --seed-base 1000001620 \
    --videos 1215 --output "$stacking" --jobs "${VZ_JOBS:-2}"
}

mkdir -p "$work"
for model in "${models[@]}"; do
  script=$root/tools/training/train_$model.py
  if [[ ! -f $script ]]; then
    echo "Unknown model $model; the models are: ${all_models[*]}." >&2
    exit 2
  fi
  export_dataset "$(dataset_for "$model")"
  extra=()
  if [[ $model == shot_prominence ]]; then
    export_stacking
    extra=(--stack-datasets "$stacking")
  fi
  echo "Training $model ..."
  "$python" "$script" --datasets "$datasets" --work "$work" --seed "$seed" \
    "${limit[@]}" "${extra[@]}" 2>&1 | tee "$work/train_$model.log"
done
echo "Models written to $root/vezureda_dederoza/resources/models; reports in $work."
