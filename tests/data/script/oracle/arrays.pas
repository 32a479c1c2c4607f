program arrays;
var
  sieve: array[2..100] of Boolean;
  data: array[1..8] of Integer;
  grid: array[1..3, 1..3] of Integer;
  i, j, k, t, count: Integer;
begin
  for i := 2 to 100 do
    sieve[i] := True;
  for i := 2 to 10 do
    if sieve[i] then
    begin
      j := i * i;
      while j <= 100 do
      begin
        sieve[j] := False;
        j := j + i;
      end;
    end;
  count := 0;
  for i := 2 to 100 do
    if sieve[i] then
    begin
      count := count + 1;
      if i > 80 then PrintLn(i);
    end;
  PrintLn(count);
  data[1] := 31; data[2] := -4; data[3] := 15; data[4] := 0;
  data[5] := 99; data[6] := 7; data[7] := -20; data[8] := 15;
  for i := 1 to 7 do
    for j := 1 to 8 - i do
      if data[j] > data[j + 1] then
      begin
        t := data[j];
        data[j] := data[j + 1];
        data[j + 1] := t;
      end;
  for i := 1 to 8 do
  begin
    Print(data[i]);
    Print(' ');
  end;
  PrintLn('');
  k := 0;
  for i := 1 to 3 do
    for j := 1 to 3 do
    begin
      k := k + 1;
      grid[i, j] := k * 10;
    end;
  PrintLn(grid[2, 3]);
  PrintLn(grid[3, 1] + grid[1, 3]);
end.
