var i, x, log;
begin
  while i < 3 do
    try
      i := i + 1;
      if i < 2 then x := 0 else break;
    finally
      log := log + 1;
    end;
end.
