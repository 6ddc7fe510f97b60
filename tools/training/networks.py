"""The network architectures of the seven classifier models: plain small CNNs and MLPs made only
of layers that OpenCV 4.6's ONNX importer runs (see the recipe in common.export_onnx).

Every audio network returns raw logits; common.Calibrated turns them into the probabilities the
program compares with its fixed thresholds.
"""

import torch
from torch import nn

# Timer scan windows: 118 frames of 1024 samples every 480 samples over a 57600-sample window.
TIMER_FRAMES = 118
TIMER_FRAME_HOP = 480
TIMER_FRAME_SIZE = 1024
TIMER_WINDOW_SAMPLES = 57600

# Hit frames: the network sees 320 x 180 pixels; detector hit coordinates span 3840 x 2160 units
# with the origin at the centre and y upwards, so one input pixel is 12 units.
HIT_WIDTH, HIT_HEIGHT = 320, 180
HIT_UNITS_PER_PIXEL = 12.0
HIT_GRID_STRIDE = 8  # heatmap cells of 8 x 8 input pixels: a 22 x 40 grid (the last 4 rows unused)


def conv2d_block(channels_in, channels_out, pool):
    layers = [nn.Conv2d(channels_in, channels_out, 3, padding=1, bias=False),
              nn.BatchNorm2d(channels_out), nn.ReLU(inplace=True)]
    if pool:
        layers.append(nn.MaxPool2d(2))
    return layers


def conv1d_block(channels_in, channels_out, dilation):
    return [nn.Conv1d(channels_in, channels_out, 5, padding=2 * dilation, dilation=dilation,
                      bias=False),
            nn.BatchNorm1d(channels_out), nn.ReLU(inplace=True)]


def level_features(level):
    """The peak level (0..1) and its logarithm, which spreads quiet candidates apart."""
    return torch.cat([level, torch.log(level + 1e-4)], 1)


class ShotNet(nn.Module):
    """Primary and recovery shot models: spectrum (N,1,129,31) and level (N,1) -> logit (N,).

    The time axis is kept to the end (only frequency is pooled away): whether the onset sits
    exactly at the candidate (frame 8) or a few milliseconds earlier, as for a candidate on a
    shot's own decay, is the main thing to tell apart."""

    def __init__(self, widths=(12, 24, 32), hidden=48, dropout=0.2):
        super().__init__()
        a, b, c = widths
        # The first convolution steps two bins (375 Hz) in frequency and keeps every frame
        # (2.7 ms); frequency 129 -> 65 -> 32 -> 16 bands, time 31 -> 31 -> 15 frames.
        self.features = nn.Sequential(nn.BatchNorm2d(1),
                                      nn.Conv2d(1, a, (5, 3), stride=(2, 1), padding=(2, 1), bias=False),
                                      nn.BatchNorm2d(a), nn.ReLU(inplace=True), nn.MaxPool2d((2, 1)),
                                      *conv2d_block(a, b, True), *conv2d_block(b, c, False))
        self.band_max = nn.MaxPool2d((16, 1))
        self.band_mean = nn.AvgPool2d((16, 1))
        self.level_norm = nn.BatchNorm1d(2)
        self.head = nn.Sequential(nn.Dropout(dropout), nn.Linear(2 * c * 15 + 2, hidden),
                                  nn.ReLU(inplace=True), nn.Dropout(dropout), nn.Linear(hidden, 1))

    def forward(self, spectrum, level):
        x = self.features(spectrum)
        pooled = torch.cat([torch.flatten(self.band_max(x), 1), torch.flatten(self.band_mean(x), 1),
                            self.level_norm(level_features(level))], 1)
        return self.head(pooled).view(-1)


class ProminenceNet(nn.Module):
    """Prominence shot model: prominence_features (N,21) and audio_scores (N,3) = (primary
    probability, recovery probability, level) -> logit (N,)."""

    def __init__(self, hidden=48, dropout=0.1):
        super().__init__()
        self.feature_norm = nn.BatchNorm1d(21)
        self.score_norm = nn.BatchNorm1d(4)
        self.head = nn.Sequential(nn.Linear(25, hidden), nn.ReLU(inplace=True), nn.Dropout(dropout),
                                  nn.Linear(hidden, hidden), nn.ReLU(inplace=True),
                                  nn.Linear(hidden, 1))

    def forward(self, prominence_features, audio_scores):
        # Logits of the two probabilities (an offset instead of a clamp: OpenCV's importer does not
        # take opset-11 Clip with bound inputs).
        p = audio_scores[:, 0:2]
        logits = torch.log(p + 1e-6) - torch.log(1.0 - p + 1e-6)
        scores = torch.cat([logits, level_features(audio_scores[:, 2:3])], 1)
        x = torch.cat([self.feature_norm(prominence_features), self.score_norm(scores)], 1)
        return self.head(x).view(-1)


def frame_fractions():
    """Position of each timer frame's start inside the 1.2 s window, 0..1."""
    return torch.arange(TIMER_FRAMES, dtype=torch.float32) * TIMER_FRAME_HOP / TIMER_WINDOW_SAMPLES


class TimerNet(nn.Module):
    """Timer and review timer models: spectrum (N,9,118) -> (presence logit (N,), onset fraction
    (N,)). The onset is a soft-argmax over per-frame scores: the expected frame start under a
    softmax, plus a learned offset, so it can fall between frames."""

    def __init__(self, width=32, hidden=32):
        super().__init__()
        self.features = nn.Sequential(nn.BatchNorm1d(9), *conv1d_block(9, width, 1),
                                      *conv1d_block(width, width, 1), *conv1d_block(width, width, 2),
                                      *conv1d_block(width, width, 4))
        self.frame_score = nn.Conv1d(width, 1, 1)
        self.average = nn.AdaptiveAvgPool1d(1)
        self.maximum = nn.AdaptiveMaxPool1d(1)
        self.presence = nn.Sequential(nn.Linear(2 * width, hidden), nn.ReLU(inplace=True),
                                      nn.Linear(hidden, 1))
        # Gemm with fixed weights: the expected frame start under the softmax, plus a bias.
        self.expectation = nn.Linear(TIMER_FRAMES, 1)
        with torch.no_grad():
            self.expectation.weight.copy_(frame_fractions().view(1, -1))
            self.expectation.bias.fill_(0.0)
        self.expectation.weight.requires_grad_(False)

    def forward(self, spectrum):
        x = self.features(spectrum)
        weights = torch.softmax(torch.flatten(self.frame_score(x), 1), 1)
        onset = self.expectation(weights).view(-1)
        pooled = torch.cat([torch.flatten(self.average(x), 1), torch.flatten(self.maximum(x), 1)], 1)
        return self.presence(pooled).view(-1), onset

    def frame_logits(self, spectrum):
        return torch.flatten(self.frame_score(self.features(spectrum)), 1)


class ReloadNet(nn.Module):
    """Reload model: spectrum (W,1,127,126) -> logit (W,)."""

    def __init__(self, widths=(12, 24, 32, 48), hidden=48, dropout=0.2):
        super().__init__()
        a, b, c, d = widths
        self.features = nn.Sequential(nn.BatchNorm2d(1), *conv2d_block(1, a, True),
                                      *conv2d_block(a, b, True), *conv2d_block(b, c, True),
                                      *conv2d_block(c, d, False))
        self.average = nn.AdaptiveAvgPool2d(1)
        self.maximum = nn.AdaptiveMaxPool2d(1)
        self.head = nn.Sequential(nn.Linear(2 * d, hidden), nn.ReLU(inplace=True),
                                  nn.Dropout(dropout), nn.Linear(hidden, 1))

    def forward(self, spectrum):
        x = self.features(spectrum)
        pooled = torch.cat([torch.flatten(self.average(x), 1), torch.flatten(self.maximum(x), 1)], 1)
        return self.head(pooled).view(-1)


def hit_grid():
    """Detector hit coordinates (x, y) of the centre of every heatmap cell, row by row."""
    rows, cols = HIT_HEIGHT // HIT_GRID_STRIDE, HIT_WIDTH // HIT_GRID_STRIDE
    ys = (torch.arange(rows, dtype=torch.float32) + 0.5) * HIT_GRID_STRIDE
    xs = (torch.arange(cols, dtype=torch.float32) + 0.5) * HIT_GRID_STRIDE
    grid_y, grid_x = torch.meshgrid(ys, xs, indexing="ij")
    units_x = grid_x.reshape(-1) * HIT_UNITS_PER_PIXEL - HIT_WIDTH * HIT_UNITS_PER_PIXEL / 2
    units_y = HIT_HEIGHT * HIT_UNITS_PER_PIXEL / 2 - grid_y.reshape(-1) * HIT_UNITS_PER_PIXEL
    return units_x, units_y


class HitNet(nn.Module):
    """Hit model: normalised image (N,3,180,320) -> (position (N,2) in detector hit units,
    confidence (N,)). A 22 x 40 heatmap over the picture; the position is its soft-argmax, the
    confidence the largest cell probability (a uniform map gives 1/880) after an optional
    temperature that only sharpens or flattens the confidence, not the position."""

    def __init__(self, width=32, temperature=1.0):
        super().__init__()
        self.features = nn.Sequential(nn.AvgPool2d(2), *conv2d_block(3, 16, True),
                                      *conv2d_block(16, width, True),
                                      *conv1x_dilated(width, 1), *conv1x_dilated(width, 2),
                                      *conv1x_dilated(width, 4))
        self.cell_score = nn.Conv2d(width, 1, 1)
        units_x, units_y = hit_grid()
        self.coordinates = nn.Linear(units_x.numel(), 2, bias=False)
        with torch.no_grad():
            self.coordinates.weight.copy_(torch.stack([units_x, units_y]))
        self.coordinates.weight.requires_grad_(False)
        self.temperature = float(temperature)
        self.largest = nn.AdaptiveMaxPool2d(1)

    def heatmap_logits(self, image):
        return torch.flatten(self.cell_score(self.features(image)), 1)

    def forward(self, image):
        logits = self.heatmap_logits(image)
        weights = torch.softmax(logits, 1)
        position = self.coordinates(weights)
        sharpened = torch.softmax(logits * self.temperature, 1) if self.temperature != 1.0 else weights
        # The largest cell by max pooling over the map: OpenCV fixes a ReduceMax's output shape
        # to the batch size it was imported with.
        grid = sharpened.view(-1, 1, HIT_HEIGHT // HIT_GRID_STRIDE, HIT_WIDTH // HIT_GRID_STRIDE)
        confidence = torch.flatten(self.largest(grid), 1).view(-1)
        return position, confidence


def conv1x_dilated(width, dilation):
    return [nn.Conv2d(width, width, 3, padding=dilation, dilation=dilation, bias=False),
            nn.BatchNorm2d(width), nn.ReLU(inplace=True)]
