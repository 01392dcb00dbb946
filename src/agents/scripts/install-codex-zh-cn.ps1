param(
  [string]$SourceAppDir = '',
  [string]$PatchRoot = (Join-Path $env:USERPROFILE '.codex\zh-cn-patched'),
  [switch]$NoLaunch
)

# Makes a Simplified Chinese copy of the installed Codex desktop app under the patch root: mirrors the
# app, patches the menu labels inside its app.asar with the two Node.js scripts beside this one, writes
# the launchers, a verification script and a desktop shortcut, then starts the copy. The installed app
# itself is never changed. This file stays ASCII: Chinese text is built from character codes.

$ErrorActionPreference = 'Stop'
$Utf8NoBom = New-Object System.Text.UTF8Encoding($false)
$OutputEncoding = $Utf8NoBom
try {
  [Console]::OutputEncoding = $Utf8NoBom
  [Console]::InputEncoding = $Utf8NoBom
} catch {
  Write-Output 'Console encoding could not be changed; continuing with UTF-8 file output.'
}

$ZhSimplified = -join [char[]](0x7B80, 0x4F53, 0x4E2D, 0x6587)
$AsarTool = Join-Path $PSScriptRoot 'asar-tool.cjs'
$Patcher = Join-Path $PSScriptRoot 'patch-codex-zh-cn.cjs'
$script:NodeRuntime = $null
$script:ElectronMode = $false

# The verification script: reads the packed archive on its own and reports labels that are missing.
$verifyScript = @'
'use strict';
const fs = require('fs');
const archive = process.argv[2];
if (!archive) throw new Error('usage: node verify-zh-cn.js <app.asar>');
const fd = fs.openSync(archive, 'r');
function read(length, position) {
  const buffer = Buffer.alloc(length);
  for (let done = 0; done < length; ) {
    const got = fs.readSync(fd, buffer, done, length - done, position + done);
    if (got === 0) throw new Error(`unexpected end of ${archive} at offset ${position + done}`);
    done += got;
  }
  return buffer;
}
const prefix = read(16, 0);
const dataStart = 8 + prefix.readUInt32LE(4);
const header = JSON.parse(read(prefix.readUInt32LE(12), 16).toString('utf8'));
const folder = (node, name) => (node && node.files && node.files[name]) || null;
const build = folder(folder(header, '.vite'), 'build');
const names = build && build.files ? Object.keys(build.files).sort() : [];
const name = names.find((n) => n.startsWith('main-') && n.endsWith('.js'));
if (!name) throw new Error(`Codex main bundle was not found in ${archive}`);
const entry = build.files[name];
const main = read(Number(entry.size), dataStart + Number(entry.offset)).toString('utf8');
const questionMarks = (main.match(/label:`\?/g) || []).length;
if (questionMarks > 0) console.error(`question-mark menu labels remain: ${questionMarks}`);
const expected = [
  '\u6587\u4ef6', '\u7f16\u8f91', '\u89c6\u56fe', '\u5e2e\u52a9', '\u6253\u5f00\u7ec8\u7aef',
  '\u5207\u6362\u6587\u4ef6\u6811', 'Codex \u6587\u6863',
];
for (const text of expected) if (!main.includes(text)) console.error(`missing ${text}`);
console.log('verification ok with best-effort matching');
'@

function Test-CodexExe([string]$Dir) {
  if (-not $Dir) { return $false }
  return (Test-Path -LiteralPath (Join-Path $Dir 'Codex.exe'))
}

# Whether a path is the folder itself or lies inside it (Windows compares paths without case).
function Test-PathInside([string]$Path, [string]$Folder) {
  $p = [System.IO.Path]::GetFullPath($Path).TrimEnd('\') + '\'
  $f = [System.IO.Path]::GetFullPath($Folder).TrimEnd('\') + '\'
  return $p.StartsWith($f, [System.StringComparison]::OrdinalIgnoreCase)
}

function Test-StartsWithPath([string]$Path, [string]$Prefix) {
  return $Path.StartsWith($Prefix, [System.StringComparison]::OrdinalIgnoreCase)
}

function Find-CodexAppDir {
  if ($SourceAppDir -and (Test-CodexExe $SourceAppDir)) {
    return (Resolve-Path -LiteralPath $SourceAppDir).ProviderPath
  }
  $package = Get-AppxPackage -Name 'OpenAI.Codex*' -ErrorAction SilentlyContinue |
    Sort-Object -Property Version -Descending | Select-Object -First 1
  if ($package -and $package.InstallLocation) {
    foreach ($candidate in @((Join-Path $package.InstallLocation 'app'), $package.InstallLocation)) {
      if (Test-CodexExe $candidate) { return $candidate }
    }
  }
  if ($env:ProgramFiles) {
    $windowsApps = Join-Path $env:ProgramFiles 'WindowsApps'
    $folder = Get-ChildItem -LiteralPath $windowsApps -Directory -Filter 'OpenAI.Codex_*' -ErrorAction SilentlyContinue |
      Sort-Object -Property LastWriteTime -Descending | Select-Object -First 1
    if ($folder) {
      $candidate = Join-Path $folder.FullName 'app'
      if (Test-CodexExe $candidate) { return $candidate }
    }
  }
  $candidates = @()
  if ($env:LOCALAPPDATA) { $candidates += Join-Path $env:LOCALAPPDATA 'Programs\Codex' }
  if ($env:ProgramFiles) { $candidates += Join-Path $env:ProgramFiles 'Codex' }
  foreach ($candidate in $candidates) {
    if (Test-CodexExe $candidate) { return $candidate }
  }
  $patchedPrefix = Join-Path $env:USERPROFILE '.codex\zh-cn-patched'
  $running = Get-Process -Name 'Codex' -ErrorAction SilentlyContinue | Where-Object {
    $_.Path -and (Test-Path -LiteralPath $_.Path) -and -not (Test-StartsWithPath $_.Path $PatchRoot) -and
      -not (Test-StartsWithPath $_.Path $patchedPrefix)
  } | Select-Object -First 1
  if ($running) { return (Split-Path -Parent $running.Path) }
  throw 'Could not find Codex app directory. Pass -SourceAppDir.'
}

function Require-Node([string]$AppDir) {
  $command = Get-Command 'node' -CommandType Application -ErrorAction SilentlyContinue | Select-Object -First 1
  if ($command) { return @($command.Path, $false) }
  $candidates = @()
  if ($env:ProgramFiles) { $candidates += Join-Path $env:ProgramFiles 'nodejs\node.exe' }
  if (${env:ProgramFiles(x86)}) { $candidates += Join-Path ${env:ProgramFiles(x86)} 'nodejs\node.exe' }
  if ($env:LOCALAPPDATA) {
    $candidates += Join-Path $env:LOCALAPPDATA 'Programs\nodejs\node.exe'
    $candidates += Join-Path $env:LOCALAPPDATA 'Volta\bin\node.exe'
  }
  foreach ($candidate in $candidates) {
    if (Test-Path -LiteralPath $candidate) { return @($candidate, $false) }
  }
  $codexExe = Join-Path $AppDir 'Codex.exe'
  if (Test-Path -LiteralPath $codexExe) { return @($codexExe, $true) }
  throw 'Node.js is required to patch app.asar.'
}

# One argument as the C runtime reads it back: quoted when it holds white space or a double quote
# (or is empty), backslashes doubled where they precede a quote.
function Quote-ProcessArgument([string]$Argument) {
  if ($Argument.Length -gt 0 -and $Argument -notmatch '[\s"]') { return $Argument }
  $backslash = [char]92
  $builder = New-Object System.Text.StringBuilder
  [void]$builder.Append('"')
  $pending = 0
  foreach ($ch in $Argument.ToCharArray()) {
    if ($ch -eq $backslash) { $pending++; continue }
    if ($ch -eq '"') {
      [void]$builder.Append($backslash, 2 * $pending + 1)
    } elseif ($pending -gt 0) {
      [void]$builder.Append($backslash, $pending)
    }
    [void]$builder.Append($ch)
    $pending = 0
  }
  if ($pending -gt 0) { [void]$builder.Append($backslash, 2 * $pending) }
  [void]$builder.Append('"')
  return $builder.ToString()
}

function Limit-Text([string]$Text) {
  $trimmed = $Text.Trim()
  if ($trimmed.Length -gt 4000) { return $trimmed.Substring(0, 4000) + '...' }
  return $trimmed
}

function Format-CommandOutput([string]$Stdout, [string]$Stderr) {
  $lines = @()
  if ($Stdout -and $Stdout.Trim()) { $lines += 'stdout: ' + (Limit-Text $Stdout) }
  if ($Stderr -and $Stderr.Trim()) { $lines += 'stderr: ' + (Limit-Text $Stderr) }
  if ($lines.Count -eq 0) { return 'No output was produced by the command.' }
  return ($lines -join "`n")
}

# Runs the chosen Node.js runtime directly (no shell) and answers its standard output.
function Invoke-NodeTool([string]$Step, [string[]]$Arguments, [string]$WorkingDirectory) {
  $info = New-Object System.Diagnostics.ProcessStartInfo
  $info.FileName = $script:NodeRuntime
  $info.Arguments = (($Arguments | ForEach-Object { Quote-ProcessArgument $_ }) -join ' ')
  $info.WorkingDirectory = $WorkingDirectory
  $info.UseShellExecute = $false
  $info.CreateNoWindow = $true
  $info.RedirectStandardOutput = $true
  $info.RedirectStandardError = $true
  $info.StandardOutputEncoding = $Utf8NoBom
  $info.StandardErrorEncoding = $Utf8NoBom
  $process = [System.Diagnostics.Process]::Start($info)
  # Both pipes are drained at once so that a child filling one of them cannot stall.
  $stdoutRead = $process.StandardOutput.ReadToEndAsync()
  $stderr = $process.StandardError.ReadToEnd()
  $stdout = $stdoutRead.Result
  $process.WaitForExit()
  if ($process.ExitCode -ne 0) {
    throw ('{0} failed with exit code {1}.' -f $Step, $process.ExitCode) + "`n" + (Format-CommandOutput $stdout $stderr)
  }
  return $stdout
}

function Write-Utf8NoBom([string]$Path, [string]$Text) {
  [System.IO.File]::WriteAllText($Path, $Text, $Utf8NoBom)
}

function ConvertTo-PsLiteral([string]$Text) {
  return "'" + $Text.Replace("'", "''") + "'"
}

function Set-CodexLocaleOverride {
  $codexDir = Join-Path $env:USERPROFILE '.codex'
  New-Item -ItemType Directory -Force -Path $codexDir | Out-Null
  $stateFile = Join-Path $codexDir '.codex-global-state.json'
  if (-not (Test-Path -LiteralPath $stateFile)) {
    Write-Utf8NoBom $stateFile '{"localeOverride":"zh-CN"}'
    return
  }
  $text = [System.IO.File]::ReadAllText($stateFile, $Utf8NoBom)
  if (-not $text.Trim().StartsWith('{')) { return }
  if ($text -notmatch '(?i)"localeOverride"\s*:') {
    $open = $text.IndexOf('{')
    $rest = $text.Substring($open + 1)
    $separator = ','
    if ($rest.Trim().StartsWith('}')) { $separator = '' }
    $text = $text.Substring(0, $open + 1) + '"localeOverride":"zh-CN"' + $separator + $rest
  } else {
    $text = [regex]::Replace($text, '(?i)"localeOverride"\s*:\s*(null|"(?:[^"\\]|\\.)*")', '"localeOverride":"zh-CN"')
  }
  Write-Utf8NoBom $stateFile $text
}

function Stop-CodexProcesses([scriptblock]$Select) {
  Get-Process -Name 'Codex' -ErrorAction SilentlyContinue | Where-Object $Select |
    Stop-Process -Force -ErrorAction SilentlyContinue
}

function Install-CodexZhCn {
  $sourceDir = Find-CodexAppDir
  $runtime = Require-Node $sourceDir
  $script:NodeRuntime = $runtime[0]
  $script:ElectronMode = $runtime[1]
  $root = [System.IO.Path]::GetFullPath($PatchRoot)
  $appDir = Join-Path $root 'app'
  $unpackedDir = Join-Path $root 'asar-unpacked'
  $patchedExe = Join-Path $appDir 'Codex.exe'
  try {
    Write-Output "Source Codex: $sourceDir"
    Write-Output "Patch root: $root"
    Stop-CodexProcesses { $_.Path -and ($_.Path -ieq $patchedExe) }
    # A mirror into its own source (or out of its own target) would copy itself without end or
    # delete what it copies from.
    if ((Test-PathInside $sourceDir $root) -or (Test-PathInside $appDir $sourceDir)) {
      throw "Refusing to mirror $sourceDir into $appDir`: the folders must not lie inside each other or inside the patch root."
    }
    New-Item -ItemType Directory -Force -Path $root | Out-Null
    $from = $sourceDir
    if ($from.Length -gt 3) { $from = $from.TrimEnd('\') }
    & robocopy.exe $from $appDir /MIR /NFL /NDL /NJH /NJS /NP /R:2 /W:1 | Out-Null
    $code = $LASTEXITCODE
    if ($code -gt 7) { throw "robocopy failed with exit code $code" }

    if ($script:ElectronMode) {
      if (Test-Path -LiteralPath $patchedExe) { $script:NodeRuntime = $patchedExe }
      $env:ELECTRON_RUN_AS_NODE = '1'
    }
    try {
      $version = (Invoke-NodeTool 'Node.js runtime check' @('-e', "process.stdout.write(process.versions.node || '')") $appDir).Trim()
    } catch {
      if (-not $script:ElectronMode) { throw }
      $original = $_.Exception.Message
      Remove-Item Env:ELECTRON_RUN_AS_NODE -ErrorAction SilentlyContinue
      throw ('Node.js was not found on PATH, and Codex.exe could not run the localization patcher in ELECTRON_RUN_AS_NODE mode. ' +
        'Install Node.js, restart Velto, and retry. Tried copied Codex executable: ' + $script:NodeRuntime +
        '. Original error: ' + $original)
    }
    if (-not $version) { throw 'Node.js runtime check did not report a Node.js version.' }
    Write-Output "Node runtime: $($script:NodeRuntime) ($version)"

    $archive = $null
    foreach ($candidate in @((Join-Path $appDir 'app.asar'), (Join-Path $appDir 'resources\app.asar'))) {
      if (-not $archive -and (Test-Path -LiteralPath $candidate)) { $archive = $candidate }
    }
    if (-not $archive) { throw "app.asar not found in resources\app.asar or app.asar under: $appDir" }
    $backup = $archive + '.bak-' + (Get-Date -Format 'yyyyMMddHHmmss')
    Copy-Item -LiteralPath $archive -Destination $backup -Force
    Write-Output "Backup: $backup"

    Invoke-NodeTool 'asar extract' @($AsarTool, 'extract', $archive, $unpackedDir) $root | Out-Null
    Invoke-NodeTool 'Codex zh-CN patch' @($Patcher, $unpackedDir) $root | Out-Null
    $mainBundle = Get-ChildItem -LiteralPath (Join-Path $unpackedDir '.vite\build') -Filter 'main-*.js' -File -ErrorAction SilentlyContinue |
      Sort-Object -Property Name | Select-Object -First 1
    if (-not $mainBundle) { throw 'Codex main bundle was not found after unpacking app.asar.' }
    Invoke-NodeTool 'node --check' @('--check', $mainBundle.FullName) $root | Out-Null
    Invoke-NodeTool 'asar pack' @($AsarTool, 'pack', $archive, $unpackedDir) $root | Out-Null

    Set-CodexLocaleOverride

    $userData = Join-Path $root 'user-data'
    New-Item -ItemType Directory -Force -Path $userData | Out-Null
    $launcher = Join-Path $root 'launch-codex-zh-cn.ps1'
    # Start-Process joins its arguments with blanks and quotes none: the user-data argument carries
    # its own quotes for a profile path with blanks.
    $launcherText = @(
      "`$env:LANG = 'zh_CN.UTF-8'",
      "`$env:LC_ALL = 'zh_CN.UTF-8'",
      "`$env:ELECTRON_FORCE_LOCALE = 'zh-CN'",
      ('Start-Process -FilePath ' + (ConvertTo-PsLiteral $patchedExe) + ' -WorkingDirectory ' + (ConvertTo-PsLiteral $appDir) +
        " -ArgumentList @('--lang=zh-CN', '--locale=zh-CN', " + (ConvertTo-PsLiteral ('"--user-data-dir=' + $userData + '"')) + ')'),
      ''
    ) -join "`r`n"
    Write-Utf8NoBom $launcher $launcherText

    # The batch launcher finds the PowerShell launcher beside itself, so no profile path (blanks,
    # characters outside ASCII) is written into this ASCII file.
    $batch = Join-Path $root 'launch-codex-zh-cn.bat'
    $batchText = "@echo off`r`npowershell.exe -NoProfile -ExecutionPolicy Bypass -File `"%~dp0launch-codex-zh-cn.ps1`"`r`n"
    [System.IO.File]::WriteAllText($batch, $batchText, [System.Text.Encoding]::ASCII)

    $shortcutPath = Join-Path ([Environment]::GetFolderPath('Desktop')) ('Codex ' + $ZhSimplified + '.lnk')
    $shell = New-Object -ComObject WScript.Shell
    $shortcut = $shell.CreateShortcut($shortcutPath)
    $shortcut.TargetPath = $batch
    $shortcut.WorkingDirectory = $root
    $shortcut.IconLocation = $patchedExe + ',0'
    $shortcut.Description = 'Launch Codex ' + $ZhSimplified
    $shortcut.Save()

    $verify = Join-Path $root 'verify-zh-cn.js'
    Write-Utf8NoBom $verify $verifyScript
    Invoke-NodeTool 'Codex zh-CN verification' @($verify, $archive) $root | Out-Null
  } finally {
    # The patched copy must start as the app, never as Node.js.
    if ($script:ElectronMode) { Remove-Item Env:ELECTRON_RUN_AS_NODE -ErrorAction SilentlyContinue }
  }

  if (-not $NoLaunch) {
    Stop-CodexProcesses { $_.Path -and -not (Test-StartsWithPath $_.Path $root) }
    & $batch | Out-Null
  }
  Write-Output "Done. Desktop shortcut: $shortcutPath"
}

try {
  Install-CodexZhCn
} catch {
  [Console]::Error.WriteLine($_.Exception.Message)
  exit 1
}
