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
# holds info.json is reused, delete it to export it again; real recordings assembled there by
# tools/real_data/assemble.py join the shot models' data), VZ_TRAINING_WORK (default
# build/training: ONNX files and one JSON report per model), VZ_BUILD_DIR (default build),
# VZ_TRAINING_MAX_SECONDS (training time limit per model; default each script's own: 3000 s for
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
cmake --build "$build_dir" -j "${VZ_JOBS:-2}" --target vz-dataset-export vz-model-check \
  vuzudera-zodezo >/dev/null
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
    local size=()
    # The shot models' 800 train scenes (about 59 000 rows) join the measured-room scenes and
    # the real recordings below.
    [[ $dataset == shot && $split == train ]] && size=(--videos 800)
    "$build_dir/bin/vz-dataset-export" --model "$dataset" --split "$split" --output "$datasets" \
      --jobs "${VZ_JOBS:-2}" "${size[@]}"
  done
}

# Scenes in measured rooms: 300 more train scenes whose late field is one of the real impulse
# responses of $datasets/real/impulse_responses (tools/real_data/assemble.py), when present.
measured=$datasets/measured
export_measured() {
  [[ -d $datasets/real/impulse_responses ]] || return 0
  if [[ -f $measured/train/shot/info.json ]]; then
    echo "Reusing $measured/train/shot"
    return
  fi
  echo "Exporting $measured/train/shot ..."
  "$build_dir/bin/vz-dataset-export" --model shot --split train --seed-base 1000003000 \
    --videos 300 --output "$measured" --jobs "${VZ_JOBS:-2}" \
    --room-responses "$datasets/real/impulse_responses" --room-share 1.0
}

# The prominence model learns from scenes the two spectrum models never saw (their scores on their
# own training rows are too confident): 400 train scenes from seed 1 000 001 620 on, after the
# 800 of the spectrum models' train split.
stacking=$datasets/stacking
export_stacking() {
  if [[ -f $stacking/train/shot/info.json ]]; then
    echo "Reusing $stacking/train/shot"
    return
  fi
  echo "Exporting $stacking/train/shot ..."
  "$build_dir/bin/vz-dataset-export" --model shot --split train --seed-base 1000001620 \
    --videos 400 --output "$stacking" --jobs "${VZ_JOBS:-2}"
}

# Real shot rows: the recordings that tools/real_data/assemble.py put into $datasets/real, run
# through the program's own export once; the evidence records of the result manifests hold every
# candidate's model inputs (tools/training/real_shots.py labels them). Without the assembled
# recordings the shot models train on synthetic runs only.
export_real_rows() {
  local split=train
  [[ -f $datasets/real/shotspotter/labels.jsonl ]] || return 0
  if compgen -G "$datasets/real-rows/$split/result-*.json" >/dev/null; then
    echo "Reusing $datasets/real-rows/$split"
    return
  fi
  echo "Exporting $datasets/real-rows/$split ..."
  "$python" "$root/tools/real_data/validate.py" "$datasets" --split "$split" \
    --program "$build_dir/bin/vuzudera-zodezo" --keep-results "$datasets/real-rows/$split.partial"
  mv "$datasets/real-rows/$split.partial" "$datasets/real-rows/$split"
}

mkdir -p "$work"
for model in "${models[@]}"; do
  script=$root/tools/training/train_$model.py
  if [[ ! -f $script ]]; then
    echo "Unknown model $model; the models are: ${all_models[*]}." >&2
    exit 2
  fi
  export_dataset "$(dataset_for "$model")"
  [[ $(dataset_for "$model") == shot ]] && export_real_rows
  extra=()
  if [[ $model == shot || $model == shot_recovery ]]; then
    export_measured
    [[ -f $measured/train/shot/info.json ]] && extra=(--extra-train "$measured")
  fi
  if [[ $model == shot_prominence ]]; then
    export_stacking
    extra=(--stack-datasets "$stacking")
  fi
  echo "Training $model ..."
  "$python" "$script" --datasets "$datasets" --work "$work" --seed "$seed" \
    "${limit[@]}" "${extra[@]}" 2>&1 | tee "$work/train_$model.log"
done
echo "Models written to $root/vezureda_dederoza/resources/models; reports in $work."
